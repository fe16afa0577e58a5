/*
 * Watches the read end of a pipe on a thread of its own and runs a callback once when the pipe
 * ends. Start() adds a second pipe for waking the thread and launches Loop(), which polls both;
 * Stop() writes to the wake pipe, joins the thread and closes the descriptors. The callback runs
 * on the watching thread, so it must not call Stop(), which would join itself.
 */
#include "platform/ipc/WizardWatch.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

CWizardWatch::~CWizardWatch() { Stop(); }

bool CWizardWatch::Start(int fd, std::function<void()> onGone)
{
    Stop();
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return false;
    fcntl(fd, F_SETFD, FD_CLOEXEC);  // not for programs we start in turn
    // Keeps the read in Loop() from blocking, where Stop() could not wake it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wake[0] = m_wake[1] = -1;
        return false;
    }
    // From here on Stop() closes `fd`, also when the thread cannot start; the failures above leave
    // it open.
    m_fd = fd;
    m_onGone = std::move(onGone);
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (...) {
        Stop();
        return false;
    }
    return true;
}

void CWizardWatch::Stop()
{
    if (m_thread.joinable()) {
        char c = 's';
        (void)!write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int* fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void CWizardWatch::Loop()
{
    for (;;) {
        struct pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_fd, POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked first, so a requested stop wins over a pipe that ended at the same time.
        if (fds[0].revents)
            return;  // Stop
        if (!fds[1].revents)
            continue;
        char buffer[64];
        // 0 means that no writer is left; an error other than the two below is treated the same
        // way.
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
            continue;  // the wizard writes nothing; whatever came is ignored
        if (m_onGone)
            m_onGone();
        return;
    }
}

const char* CWizardWatch::UsageLines()
{
    return "  --wizard-pipe FD    close when this pipe ends (the wizard that starts the\n"
           "                      simulator passes it, so it goes when the wizard goes)\n";
}

const char* CWizardWatch::ArgumentName() { return "a file descriptor"; }
