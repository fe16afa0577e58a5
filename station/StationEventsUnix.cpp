/*
 * Turns signals into bytes on a non-blocking pipe, so that one poll call can wait for signals,
 * typing and lane output together. The handler only writes a byte, Wait drains the pipe into
 * flags, and ReadInput fetches what was typed. The pipe is global and stays open after the
 * destructor, so a later object reuses it.
 */
#include "station/StationEvents.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "station/LaneProcess.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int signal)
{
    // The handler can run between a failed call and its check of errno, so the value write may
    // change is put back.
    const int saved = errno;
    char c = signal == SIGINT ? 'i' : 't';
    (void)!write(g_signalPipe[1], &c, 1);
    errno = saved;
}

}  // namespace

CStationEvents::CStationEvents()
{
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    m_bReady = true;
}

CStationEvents::~CStationEvents()
{
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        signal(s, SIG_DFL);
}

CStationEvents::SWoken CStationEvents::Wait(const std::vector<CLaneProcess*>& lanes, bool watchInput, int ms)
{
    std::vector<pollfd> fds;
    fds.push_back({g_signalPipe[0], POLLIN, 0});
    // poll skips negative descriptors, which keeps the signal pipe at index 0 and input at index 1
    // whatever is watched.
    fds.push_back({watchInput ? 0 : -1, POLLIN, 0});
    for (CLaneProcess* lane : lanes)
        fds.push_back({lane ? lane->OutputFd() : -1, POLLIN, 0});
    SWoken woken;
    // A signal that interrupts poll gives an empty result; its byte stays in the pipe for the next
    // Wait.
    if (poll(fds.data(), fds.size(), ms) < 0)
        return woken;
    if (fds[0].revents & POLLIN) {
        char c[16];
        for (ssize_t n; (n = read(g_signalPipe[0], c, sizeof c)) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                woken.bEndNow = woken.bEndNow || c[i] == 't';
        woken.bInterrupt = true;
    }
    woken.bInput = (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return woken;
}

bool CStationEvents::ReadInput(std::string& text)
{
    char buf[256];
    ssize_t n;
    do
        n = read(0, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return true;
    if (n <= 0)
        return false;
    text.append(buf, static_cast<size_t>(n));
    return true;
}
