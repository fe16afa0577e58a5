#include "station/LaneProcess.h"

#include <chrono>

std::string CLaneProcess::ReadFirstLine(int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::string> lines;
    while (lines.empty() && m_out >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        WaitForOutput(static_cast<int>(left.count()));
        ReadLines(lines);
    }
    return lines.empty() ? std::string() : lines.front();
}

std::vector<std::string> CLaneProcess::ReadToEnd(int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::string> lines;
    while (m_out >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        WaitForOutput(static_cast<int>(left.count()));
        ReadLines(lines);
    }
    return lines;
}
