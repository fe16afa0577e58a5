/*
 * Hands out a program's output as lines, on top of each system's ReadArrived and WaitForOutput.
 * The readers share m_held, lines that arrived but were not given out, and take from it before
 * anything newer, so mixed calls keep the order.
 */
#include "station/LaneProcess.h"

#include <chrono>

bool CLaneProcess::ReadLines(std::vector<std::string>& lines)
{
    lines.insert(lines.end(), m_held.begin(), m_held.end());
    m_held.clear();
    return ReadArrived(lines);
}

std::string CLaneProcess::ReadFirstLine(int ms)
{
    // The deadline is fixed once, so output without a complete line uses up the time instead of
    // extending it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_held.empty() && m_out >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        WaitForOutput(static_cast<int>(left.count()));
        ReadArrived(m_held);
    }
    if (m_held.empty())
        return std::string();
    std::string first = m_held.front();
    m_held.erase(m_held.begin());
    return first;
}

std::vector<std::string> CLaneProcess::ReadToEnd(int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::string> lines;
    lines.swap(m_held);
    while (m_out >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        WaitForOutput(static_cast<int>(left.count()));
        ReadLines(lines);
    }
    return lines;
}
