/*
 * Keeps track of where the cursor stands while plain text, progress lines, questions and errors
 * take turns on one screen. Output and input pass through the virtual Write and ReadLine, which a
 * scripted terminal replaces, while the line-start and progress flags are kept by their callers.
 * The interrupt flag is static and atomic, because a signal handler sets it while ReadLine polls
 * it.
 */
#include "wizard/terminal/TerminalIo.h"

#include "platform/Console.h"

#include <cstdio>

std::atomic<bool> CTerminalIo::s_bInterrupt{false};

CTerminalIo::CTerminalIo() : m_bOutTty(StdoutIsTerminal()), m_bInTty(StdinIsTerminal()) {}

CTerminalIo::CTerminalIo(bool outputIsTty, bool inputIsTty) : m_bOutTty(outputIsTty), m_bInTty(inputIsTty) {}

void CTerminalIo::Write(const std::string& text)
{
    // Flushed each time, since a prompt or redrawn bar has no newline to push it out.
    std::FILE* out = m_bToStderr ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

// Input ending after "yes" without a newline still counts as a line; the next call returns false.
// An interrupt discards what was typed and leaves the flag set for the driver.
bool CTerminalIo::ReadLine(std::string& line)
{
    line.clear();
    for (;;) {
        // Waits in slices, so that Ctrl+C ends a pending question.
        if (Interrupted())
            return false;
        char c;
        int got = ReadStdinByte(c, 200);
        if (got == 1) {
            if (c == '\n')
                return true;
            line += c;
            continue;
        }
        if (got == 0)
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
    // Only a tty's bar leaves the cursor in mid-line.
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
        // Only the first bar after unfinished text needs a new line; later ones overwrite their
        // predecessor.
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

bool CTerminalIo::Ask(const std::string& prompt, std::string& answer, const std::string& question,
                      const std::vector<SAskAnswer>& answers)
{
    if (m_onAsk)
        m_onAsk(prompt, question, answers);
    FreshLine();
    ++m_nWrites;
    Write(prompt);
    m_bAtLineStart = false;
    bool ok = ReadLine(answer);
    // The operator's Enter ended the line on the screen.
    m_bAtLineStart = true;
    // No Enter was typed, so the cursor still stands behind the prompt.
    if (!ok)
        Print("\n");
    return ok;
}

bool CScriptedTerminal::ReadLine(std::string& line)
{
    // An exhausted list acts as the end of input.
    if (m_answers.empty())
        return false;
    line = m_answers.front();
    m_answers.pop_front();
    Write(line + "\n");  // as the terminal echoes it
    return true;
}
