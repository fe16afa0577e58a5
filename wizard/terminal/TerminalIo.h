#pragma once
// The terminal a wizard run prints to and reads answers from. Keeps track
// of the cursor: a text that continues a line, a progress bar redrawn in
// place on a tty, a fresh line before anything else.
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// One answer a question offers: what it is called, the line that gives it,
// and whether an empty line (Enter) takes it.
struct SAskAnswer {
    std::string strLabel;
    std::string strReply;
    bool bDefault = false;
};

class CTerminalIo {
public:
    // Standard output and input; each is a terminal or not as isatty says.
    CTerminalIo();
    // A terminal for tests: nothing touches the process's streams.
    CTerminalIo(bool outputIsTty, bool inputIsTty);
    virtual ~CTerminalIo() = default;

    bool OutputIsTty() const { return m_bOutTty; }
    // What is printed goes to standard error (standard output then carries
    // the progress stream alone); bars are plain lines there.
    void PrintToStandardError()
    {
        m_bToStderr = true;
        m_bOutTty = false;
    }
    // An operator can be asked: input comes from a terminal (or from a
    // program that answers, AnswersFromInput).
    bool CanAsk() const { return m_bInTty; }
    // Standard input carries answers although it is no terminal (a
    // station's lane); `onAsk` hears each question (its prompt, the question
    // itself and the answers it offers) before the answer is read.
    using AskHook = std::function<void(const std::string& prompt, const std::string& question,
                                       const std::vector<SAskAnswer>& answers)>;
    void AnswersFromInput(AskHook onAsk)
    {
        m_bInTty = true;
        m_onAsk = std::move(onAsk);
    }

    // Text as it stands; a pending progress line is ended first.
    void Print(const std::string& text);
    // Starts a fresh line unless the cursor is at the start of one.
    void FreshLine();
    bool AtLineStart() const { return m_bAtLineStart; }
    // A progress line: redrawn in place on a tty, a plain line otherwise.
    void Progress(const std::string& line);
    void EndProgress();
    bool InProgress() const { return m_bProgress; }
    // A message on standard error (the final word of a failed run).
    virtual void ErrorLine(const std::string& text);
    // Prints `prompt` and reads one line; false at the end of input.
    // `question` and `answers`: what is asked and what may be answered, for
    // a program that answers (the screen shows them already).
    bool Ask(const std::string& prompt, std::string& answer, const std::string& question = std::string(),
             const std::vector<SAskAnswer>& answers = {});
    // Counts what was put on the screen, so a printer can tell whether its
    // line is still the last one.
    unsigned long Writes() const { return m_nWrites; }

    // Ctrl+C: set from the signal handler; a read waiting for an answer
    // gives up, and the run is cancelled at its next look at the pages.
    static void Interrupt() { s_bInterrupt = true; }
    static bool Interrupted() { return s_bInterrupt; }
    static bool TakeInterrupt() { return s_bInterrupt.exchange(false); }

protected:
    virtual void Write(const std::string& text);
    virtual bool ReadLine(std::string& line);

private:
    bool m_bOutTty;
    bool m_bInTty;
    bool m_bToStderr = false;
    bool m_bAtLineStart = true;
    bool m_bProgress = false;
    unsigned long m_nWrites = 0;
    AskHook m_onAsk;
    static std::atomic<bool> s_bInterrupt;
};

// Captures what is printed and answers from a list (renderer and driver tests).
class CScriptedTerminal : public CTerminalIo {
public:
    CScriptedTerminal(bool outputIsTty, bool inputIsTty) : CTerminalIo(outputIsTty, inputIsTty) {}
    void ErrorLine(const std::string& text) override { m_strErrors += text + "\n"; }
    std::string m_strOutput;
    std::string m_strErrors;
    std::deque<std::string> m_answers;

protected:
    void Write(const std::string& text) override { m_strOutput += text; }
    bool ReadLine(std::string& line) override;
};
