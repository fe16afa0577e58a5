#pragma once
// The console a terminal run talks through: standard input and output, and
// Ctrl+C.
#include <string>

bool StdoutIsTerminal();
bool StdinIsTerminal();
// Standard output is a terminal that takes escape sequences (cursor moves,
// line erase): a console on Windows is switched to take them where it can.
bool StdoutTakesEscapes();
// Waits up to `waitMs` real milliseconds for one byte of standard input:
// 1 with the byte in `c`, 0 when none came (or a signal cut the wait),
// -1 at the end of input.
int ReadStdinByte(char& c, int waitMs);

// While it lives, the first Ctrl+C calls `onInterrupt` (from a signal
// handler or the console's own thread: it may only set a flag) and a second
// one ends the program as Ctrl+C normally does.
class CConsoleInterrupt {
public:
    explicit CConsoleInterrupt(void (*onInterrupt)());
    ~CConsoleInterrupt();
    CConsoleInterrupt(const CConsoleInterrupt&) = delete;
    CConsoleInterrupt& operator=(const CConsoleInterrupt&) = delete;

private:
    bool m_bInstalled = false;
};
