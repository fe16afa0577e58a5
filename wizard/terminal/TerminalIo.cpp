#include "wizard/terminal/TerminalIo.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

std::atomic<bool> CTerminalIo::s_bInterrupt{false};

CTerminalIo::CTerminalIo() : m_bOutTty(isatty(STDOUT_FILENO) != 0), m_bInTty(isatty(STDIN_FILENO) != 0) {}

CTerminalIo::CTerminalIo(bool outputIsTty, bool inputIsTty) : m_bOutTty(outputIsTty), m_bInTty(inputIsTty) {}

void CTerminalIo::Write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool CTerminalIo::ReadLine(std::string& line)
{
    line.clear();
    for (;;) {
        // Waits in slices, so that Ctrl+C ends a pending question.
        if (Interrupted())
            return false;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, 200);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            if (c == '\n')
                return true;
            line += c;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return !line.empty();  // end of input
    }
}

void CTerminalIo::ErrorLine(const std::string& text)
{
    FreshLine();
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void CTerminalIo::EndProgress()
{
    if (!m_bProgress)
        return;
    m_bProgress = false;
    if (m_bOutTty)
        Write("\n");
    m_bAtLineStart = true;
}

void CTerminalIo::Print(const std::string& text)
{
    EndProgress();
    if (text.empty())
        return;
    ++m_nWrites;
    Write(text);
    m_bAtLineStart = text.back() == '\n';
}

void CTerminalIo::FreshLine()
{
    EndProgress();
    if (!m_bAtLineStart)
        Print("\n");
}

void CTerminalIo::Progress(const std::string& line)
{
    ++m_nWrites;
    if (m_bOutTty) {
        if (!m_bProgress && !m_bAtLineStart)
            Write("\n");
        // Back to the line start, the new state, the old tail erased.
        Write("\r" + line + "\033[K");
        m_bProgress = true;
        m_bAtLineStart = false;
    } else {
        FreshLine();
        Write(line + "\n");
        m_bAtLineStart = true;
    }
}

bool CTerminalIo::Ask(const std::string& prompt, std::string& answer)
{
    FreshLine();
    ++m_nWrites;
    Write(prompt);
    m_bAtLineStart = false;
    bool ok = ReadLine(answer);
    // The operator's Enter ended the line on the screen.
    m_bAtLineStart = true;
    if (!ok)
        Print("\n");
    return ok;
}

bool CScriptedTerminal::ReadLine(std::string& line)
{
    if (m_answers.empty())
        return false;
    line = m_answers.front();
    m_answers.pop_front();
    Write(line + "\n");  // as the terminal echoes it
    return true;
}
