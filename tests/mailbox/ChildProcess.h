#pragma once
// Helpers for tests that need a second real process: a forked child that
// runs a function and exits with its result, and a pipe to step in lockstep.
#include <csignal>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Each test gets its own object namespace, so parallel test processes and
// earlier failed runs never share objects.
inline void UseFreshNamespace(const std::string& test)
{
    static int n = 0;
    std::string ns = "t" + std::to_string(getpid()) + "_" + std::to_string(++n) + "_" + test;
    setenv("VORLANE_IPC_NAMESPACE", ns.c_str(), 1);
}

class CStepPipe {
public:
    CStepPipe()
    {
        if (pipe(m_fd) != 0)
            m_fd[0] = m_fd[1] = -1;
    }
    ~CStepPipe()
    {
        close(m_fd[0]);
        close(m_fd[1]);
    }
    void Send(char c) { (void)!write(m_fd[1], &c, 1); }
    // The next byte, or 0 after `ms` real milliseconds.
    char Receive(int ms = 10000)
    {
        struct pollfd p = {m_fd[0], POLLIN, 0};
        char c = 0;
        if (poll(&p, 1, ms) == 1 && read(m_fd[0], &c, 1) == 1)
            return c;
        return 0;
    }

private:
    int m_fd[2];
};

// Forks a child that runs `body` and _exits with its result (no destructors
// of the parent's objects run in the child).
inline pid_t StartChild(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        int rc = body();
        _exit(rc);
    }
    return pid;
}

// Exit code of the child, 128 + signal when it was killed, -1 on failure.
inline int WaitChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

inline int KillChild(pid_t pid)
{
    kill(pid, SIGKILL);
    return WaitChild(pid);
}
