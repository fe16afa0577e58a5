/*
 * Starts a program with its standard output and error on two pipes, then reads them against
 * steady-clock deadlines. Spawn comes first, as it sets the process id and both read ends that the
 * other calls use. Wait leaves the pipes unread while it polls, so a child with much output needs
 * RunToEnd, which drains both before it waits. Once the child is reaped the id returns to -1, and
 * a later Wait gives -1.
 */
#include "ChildProgram.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

CChildProgram::~CChildProgram()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_out, m_err})
        if (fd >= 0)
            close(fd);
}

bool CChildProgram::Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    int out[2], err[2];
    // Close-on-exec keeps the four pipe ends out of the child; the copies dup2 makes as 1 and 2
    // stay open there.
    if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Filled completely before envp takes pointers into it, since growth could move the strings.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e)
        vars.push_back(*e);
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const int r = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, reading would never meet end of file.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
    // Lets the loop in Errors stop when the pipe is empty instead of blocking on a live child.
    fcntl(m_err, F_SETFL, O_NONBLOCK);
    if (r != 0)
        m_pid = -1;
    return r == 0;
}

std::string CChildProgram::ReadLine(std::chrono::milliseconds limit)
{
    std::string line;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        struct pollfd p = {m_out, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        // Single bytes leave whatever follows the newline in the pipe for the next reader.
        char c;
        if (read(m_out, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

std::string CChildProgram::ReadMarked(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // Skipped lines use up the same limit: after 1200 of 5000 ms, ReadLine gets at most 3800.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        std::string line = ReadLine(left);
        if (line.compare(0, 3, "@@ ") == 0)
            return line.substr(3);
    }
    return std::string();
}

std::string CChildProgram::Errors()
{
    char buf[512];
    ssize_t n;
    while ((n = read(m_err, buf, sizeof buf)) > 0)
        m_strErr.append(buf, static_cast<size_t>(n));
    return m_strErr;
}

int CChildProgram::Wait(std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid)
            break;
        if (std::chrono::steady_clock::now() > until) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The kernel may reuse a reaped id, so Kill and the destructor must not signal it.
    m_pid = -1;
    Errors();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CChildProgram::RunToEnd(std::string& out, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
        struct pollfd p[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (poll(p, 2, 50) < 0)
            break;
        // A full error pipe would block the child before it could finish.
        if (p[1].revents & POLLIN)
            Errors();
        if (p[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                break;  // the child closed its output: it is ending
            out.append(buf, static_cast<size_t>(n));
        }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return Wait(left.count() > 0 ? left : std::chrono::milliseconds(1));
}

void CChildProgram::Kill(int signal)
{
    // kill with -1 would signal every process it may reach.
    if (m_pid > 0)
        kill(m_pid, signal);
}
