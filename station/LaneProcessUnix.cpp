/*
 * Starts a program with fork and exec in a process group of its own, talks to it through two
 * pipes, and collects its exit status. Poll is the one place that reaps the process; it stores the
 * status, and Running, Signal, Kill and Finish depend on the flag it sets. A descriptor of -1
 * means closed, which the read and write methods test first.
 */
#include "station/LaneProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Setting -1 makes a second call harmless, so CloseInput or the end of output may come before the
// destructor.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

CLaneProcess::~CLaneProcess()
{
    // With a limit of 0, Finish polls and goes straight to SIGTERM if the program still runs.
    if (Running())
        Finish(0);
    CloseFd(m_in);
    CloseFd(m_out);
}

bool CLaneProcess::Start(const std::vector<std::string>& argv, const std::string& errorPath, std::string& error)
{
    int in[2], out[2];
    if (argv.empty() || pipe2(in, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return false;
    }
    int err = open(errorPath.empty() ? "/dev/null" : errorPath.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (err < 0) {
        error = errorPath + ": " + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        return false;
    }
    // The array is built before the fork because allocating memory is not async-signal-safe. It
    // points into argv's strings, which outlive the exec.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only what is async-signal-safe from here to exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If the station died before
        // that, the parent id has already changed, and the child leaves by itself.
        if (getppid() != parent)
            _exit(127);
        // A blocked mask and ignored signals survive exec, so both are reset or the program might
        // not react to SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP})
            signal(s, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err, 2);
        // A failed exec is not reported by Start, which still returns true; it shows later as
        // status 127.
        execv(args[0], args.data());
        _exit(127);
    }
    // The child's ends must be closed here: while the station held out[1] itself, reading would
    // never reach the end of output.
    close(in[0]);
    close(out[1]);
    close(err);
    if (pid < 0) {
        error = std::strerror(errno);
        close(in[1]);
        close(out[0]);
        return false;
    }
    setpgid(pid, pid);  // also here: no race with a signal to the group
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    // ReadArrived reads until nothing is left, so a blocking pipe would hang it there.
    fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
    return true;
}

bool CLaneProcess::ReadArrived(std::vector<std::string>& lines)
{
    if (m_out < 0)
        return false;
    char buf[4096];
    for (;;) {
        ssize_t n = read(m_out, buf, sizeof buf);
        if (n > 0) {
            m_strPending.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // errno means something only when read failed, hence the test for 0 first.
        bool ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        size_t start = 0;
        // With "ab\ncd" pending, "ab" is handed out, start becomes 3, and "cd" stays for the next
        // call.
        for (size_t nl; (nl = m_strPending.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(m_strPending.substr(start, nl - start));
        m_strPending.erase(0, start);
        if (ended)
            CloseFd(m_out);
        return !ended;
    }
}

void CLaneProcess::WaitForOutput(int ms)
{
    pollfd p = {m_out, POLLIN, 0};
    poll(&p, 1, ms);
}

bool CLaneProcess::WriteLine(const std::string& line)
{
    if (m_in < 0)
        return false;
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;  // the lane is gone (SIGPIPE is ignored by the station)
        done += static_cast<size_t>(n);
    }
    return true;
}

void CLaneProcess::CloseInput() { CloseFd(m_in); }

void CLaneProcess::Signal(int signal)
{
    if (Running())
        kill(static_cast<pid_t>(m_pid), signal);
}

int CLaneProcess::Poll()
{
    if (m_pid <= 0)
        return -1;
    if (m_bReaped)
        return m_nStatus;
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    // waitpid gives 0 while the program still runs.
    if (r != static_cast<pid_t>(m_pid))
        return -1;
    m_bReaped = true;
    // A program ended by SIGTERM (15) gives 143.
    m_nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Whatever it started in its group goes with it.
    kill(-static_cast<pid_t>(m_pid), SIGKILL);
    return m_nStatus;
}

void CLaneProcess::Kill()
{
    if (m_pid > 0 && !m_bReaped)  // unreaped, the group's id is still ours
        kill(-static_cast<pid_t>(m_pid), SIGKILL);
}

int CLaneProcess::Finish(int ms)
{
    // Polls at least once, even with a limit of 0, and returns -1 if the program outlasts the
    // limit.
    auto wait = [this](int limit) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        while (Poll() < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Poll();
    };
    if (m_pid <= 0)
        return -1;
    if (wait(ms) >= 0)
        return m_nStatus;
    kill(-static_cast<pid_t>(m_pid), SIGTERM);
    if (wait(2000) >= 0)
        return m_nStatus;
    kill(-static_cast<pid_t>(m_pid), SIGKILL);
    // SIGKILL cannot be caught, so this loop has no deadline.
    while (Poll() < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_nStatus;
}
