/*
 * Opens a pseudo-terminal pair, keeps the master and gives out the slave's path for the other
 * program. Wait polls the master together with a pipe, and Wake writes to that pipe to end the
 * poll from another thread. A result of 0 from Read or Write means try again later, after Wait or
 * WaitWritable. Descriptors are -1 when closed, which lets Close run again without harm.
 */
#include "platform/PtyMaster.h"

#include "platform/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The B constants are codes, not baud figures, so they need a table; a speed outside it gives 0.
long BaudOf(speed_t s)
{
    static const struct {
        speed_t code;
        long baud;
    } table[] = {
        {B300, 300},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
        {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& row : table)
        if (row.code == s)
            return row.baud;
    return 0;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

int CPtyMaster::Open(std::string& what)
{
    Close();
    // Raw from the start: a cooked, echoing line would send our replies
    // straight back to us before the other program sets it up.
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    raw.c_cflag |= CREAD | CLOCAL;
    cfsetispeed(&raw, B19200);
    cfsetospeed(&raw, B19200);
    int slave = -1;
    char name[256] = {0};
    if (openpty(&m_hMaster, &slave, name, &raw, nullptr) < 0) {
        int e = errno;
        what = "Cannot open a pseudo-terminal";
        m_hMaster = -1;
        return e;
    }
    // Only the program on the other side holds the slave: while nobody does,
    // the line is unattended.
    close(slave);
    fcntl(m_hMaster, F_SETFL, fcntl(m_hMaster, F_GETFL) | O_NONBLOCK);
    fcntl(m_hMaster, F_SETFD, FD_CLOEXEC);
    if (pipe2(m_hWake, O_NONBLOCK | O_CLOEXEC) < 0) {
        // Saved first, since the close calls in Close may change errno.
        int e = errno;
        what = "Cannot create the wake-up pipe";
        m_hWake[0] = m_hWake[1] = -1;
        Close();
        return e;
    }
    m_strSlavePath = name;
    return 0;
}

void CPtyMaster::CloseLine() { CloseFd(m_hMaster); }

void CPtyMaster::Close()
{
    for (int* fd : {&m_hMaster, &m_hWake[0], &m_hWake[1]})
        CloseFd(*fd);
    m_strSlavePath.clear();
}

bool CPtyMaster::SlaveHeld() const
{
    // POLLHUP is reported without being asked for, and a timeout of 0 only looks.
    struct pollfd p = {m_hMaster, POLLIN, 0};
    int r = poll(&p, 1, 0);
    return !(r > 0 && (p.revents & POLLHUP));
}

long CPtyMaster::LineSpeed() const
{
    struct termios t;
    if (tcgetattr(m_hMaster, &t) != 0)
        return -1;
    return BaudOf(cfgetospeed(&t));
}

int CPtyMaster::Wait(int realMs, bool watchInput)
{
    struct pollfd fds[2] = {{m_hWake[0], POLLIN, 0}, {m_hMaster, POLLIN, 0}};
    const nfds_t count = watchInput ? 2 : 1;
    int r = poll(fds, count, realMs);
    // An interrupted wait returns 0 as a timeout does, perhaps early, so a caller that needs the
    // full time has to look at its clock.
    if (r < 0 && errno != EINTR)
        return -1;
    if (r <= 0)
        return 0;
    int flags = 0;
    if (fds[0].revents & POLLIN) {
        char drain[64];
        // Emptying the pipe folds several wakes into one flag; the loop ends because the pipe is
        // non-blocking.
        while (read(m_hWake[0], drain, sizeof drain) > 0) {
        }
        flags |= WAIT_WOKEN;
    }
    // A hang-up counts as input, so that the caller goes on to Read and learns of it there as -1.
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        flags |= WAIT_INPUT;
    return flags;
}

void CPtyMaster::Wake()
{
    // A full pipe drops this byte without loss: the pipe is readable already, so the wait ends
    // anyway.
    if (m_hWake[1] >= 0) {
        char c = 'w';
        (void)!write(m_hWake[1], &c, 1);
    }
}

long CPtyMaster::Read(char* buffer, unsigned long capacity)
{
    ssize_t n = read(m_hMaster, buffer, capacity);
    if (n > 0)
        return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return -1;  // EIO: the last holder closed it; or the end
}

long CPtyMaster::Write(const char* data, unsigned long count)
{
    for (;;) {
        // May take fewer than count bytes; the caller has to send the rest.
        ssize_t n = write(m_hMaster, data, count);
        if (n > 0)
            return static_cast<long>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return -1;
        return 0;
    }
}

void CPtyMaster::WaitWritable(int realMs)
{
    struct pollfd p = {m_hMaster, POLLOUT, 0};
    poll(&p, 1, realMs);
}

bool CPtyMaster::MakeLink(const std::string& link, const std::string& target, std::string& error, int& code)
{
    code = 0;
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone can still be replaced.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a symbolic link; it is left alone";
        return false;
    }
    // Replace an older link in one step, so a reader never finds none.
    std::string temp = link + ".new" + std::to_string(ProcessId());
    // symlink fails on an existing name, such as one left by an earlier run with this process id.
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) < 0 || std::rename(temp.c_str(), link.c_str()) < 0) {
        code = errno;
        unlink(temp.c_str());
        error = "Cannot create the link " + link;
        return false;
    }
    return true;
}

void CPtyMaster::RemoveLinkTo(const std::string& link, const std::string& target)
{
    char buffer[256];
    // readlink adds no NUL, so the length n bounds the text.
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n >= 0 && std::string(buffer, static_cast<size_t>(n)) == target)
        unlink(link.c_str());
}
