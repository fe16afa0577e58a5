#include "platform/Console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

std::atomic<void (*)()> g_pfnInterrupt{nullptr};
struct sigaction g_oldInterrupt = {};

void OnSignal(int)
{
    if (auto fn = g_pfnInterrupt.load())
        fn();
}

}  // namespace

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool StdoutTakesEscapes() { return StdoutIsTerminal(); }

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

int ReadStdinByte(char& c, int waitMs)
{
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, waitMs);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return 0;
    // A closed pipe also ends the poll; read then returns 0, which is reported as the end of
    // input.
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1)
        return 1;
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    return -1;
}

CConsoleInterrupt::CConsoleInterrupt(void (*onInterrupt)())
{
    g_pfnInterrupt = onInterrupt;
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // The handler resets itself: a second Ctrl+C ends the program at once.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    m_bInstalled = sigaction(SIGINT, &sa, &g_oldInterrupt) == 0;
}

CConsoleInterrupt::~CConsoleInterrupt()
{
    // The old action goes back before the callback is cleared.
    if (m_bInstalled)
        sigaction(SIGINT, &g_oldInterrupt, nullptr);
    g_pfnInterrupt = nullptr;
}
