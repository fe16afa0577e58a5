#include "platform/Console.h"

#include "platform/WinApi.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A console or pipe read blocks until a line comes; one reader thread takes
// the bytes, so that a question can still give up on Ctrl+C.
struct CStdinReader {
    std::mutex m;
    std::condition_variable cv;
    std::deque<char> bytes;
    bool bEnd = false;
    bool bStarted = false;

    void Start()
    {
        if (bStarted)
            return;
        bStarted = true;
        std::thread([this] {
            HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            char buffer[256];
            for (;;) {
                DWORD n = 0;
                if (!in || in == INVALID_HANDLE_VALUE || !ReadFile(in, buffer, sizeof buffer, &n, nullptr) || n == 0) {
                    std::lock_guard<std::mutex> lock(m);
                    bEnd = true;
                    cv.notify_all();
                    return;
                }
                std::lock_guard<std::mutex> lock(m);
                for (DWORD i = 0; i < n; ++i)
                    if (buffer[i] != '\r')  // the console ends lines with CR LF
                        bytes.push_back(buffer[i]);
                cv.notify_all();
            }
        }).detach();
    }
};

CStdinReader& Reader()
{
    static CStdinReader* reader = new CStdinReader;  // the detached thread may outlive main
    return *reader;
}

std::atomic<void (*)()> g_pfnInterrupt{nullptr};
std::atomic<int> g_nInterrupts{0};

BOOL WINAPI OnConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    auto fn = g_pfnInterrupt.load();
    if (!fn || g_nInterrupts.fetch_add(1) > 0)
        return FALSE;  // the second one ends the program as usual
    fn();
    return TRUE;
}

}  // namespace

namespace {
// A console answers for its mode; the NUL device, a file or a pipe does not
// (though the C library calls NUL a terminal too).
bool IsConsole(DWORD which)
{
    DWORD mode = 0;
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}
}  // namespace

bool StdoutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

bool StdoutTakesEscapes()
{
    // Consoles before Windows 10 refuse the mode: they get plain lines.
    DWORD mode = 0;
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!h || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int ReadStdinByte(char& c, int waitMs)
{
    CStdinReader& r = Reader();
    std::unique_lock<std::mutex> lock(r.m);
    r.Start();
    r.cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !r.bytes.empty() || r.bEnd; });
    if (!r.bytes.empty()) {
        c = r.bytes.front();
        r.bytes.pop_front();
        return 1;
    }
    return r.bEnd ? -1 : 0;
}

CConsoleInterrupt::CConsoleInterrupt(void (*onInterrupt)())
{
    g_pfnInterrupt = onInterrupt;
    g_nInterrupts = 0;
    m_bInstalled = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

CConsoleInterrupt::~CConsoleInterrupt()
{
    if (m_bInstalled)
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_pfnInterrupt = nullptr;
}
