#pragma once
// A pipe for stepping a test and its child process (CChildProcess) in lockstep.
#include <csignal>
#include <poll.h>
#include <unistd.h>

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
