/*
 * Starts a second process with its stdout on a pipe, reads that pipe line by line and collects the
 * exit status. The constructor spawns, ReadLine and Wait work against real-time limits, and the
 * destructor kills and reaps a child nobody has waited for. The namespace goes into this process's
 * environment, which the constructor copies, so it must be set before the child starts if both are
 * to share it.
 */
#pragma once
// A second real process for the instance tests: this test binary (or any
// program) started with extra environment, its stdout read line by line.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Every test gets its own object namespace, so parallel runs stay apart.
inline void UseFreshIpcNamespace(const char* test)
{
    // The pid separates parallel processes, the counter separates calls within one.
    static int n = 0;
    std::string ns = "ipc" + std::to_string(getpid()) + "_" + std::to_string(++n) + "_" + test;
    setenv("VORLANE_IPC_NAMESPACE", ns.c_str(), 1);
}

class CChildRun {
public:
    // Starts `program` (default: this test binary) with `env` ("K=V") added.
    explicit CChildRun(const std::vector<std::string>& env, const std::string& program = "/proc/self/exe",
                       const std::vector<std::string>& args = {})
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e)
            envs.emplace_back(*e);
        for (const auto& e : env)
            envs.push_back(e);
        // The pointers lead into the strings of envs, so that vector must be complete first:
        // growing it later could move them.
        std::vector<char*> envp;
        for (auto& e : envs)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string prog = program == "/proc/self/exe" ? SelfPath() : program;
        std::vector<std::string> argStore{prog};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The pipe ends are close-on-exec, but the copy made on descriptor 1 is not, so it is the
        // one that survives into the program.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (posix_spawn(&m_pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        // While this process kept its own write end open, reading would not reach the end after
        // the child exits.
        close(out[1]);
        m_out = out[0];
    }
    ~CChildRun()
    {
        // A stored status means the child is already reaped and its pid may be in use again, so no
        // signal is sent then.
        if (m_pid > 0 && m_status < 0) {
            kill(m_pid, SIGKILL);
            Wait(5000);
        }
        if (m_out >= 0)
            close(m_out);
    }
    CChildRun(const CChildRun&) = delete;
    CChildRun& operator=(const CChildRun&) = delete;

    pid_t Pid() const { return m_pid; }

    // The next stdout line, or "" after `ms` real milliseconds or at its end.
    std::string ReadLine(int ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // One read can bring several lines, so the buffer left by the last call is searched
            // before waiting for more.
            size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return std::string();
            pollfd p = {m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char buf[256];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return std::string();
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }

    // Exit code, 128 + signal if killed, -1 if still running after `ms` real ms.
    int Wait(int ms = 10000)
    {
        // A child can be reaped only once, so later calls get the kept result.
        if (m_status >= 0)
            return m_status;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                // Death by SIGKILL (9) gives 128 + 9 = 137.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            usleep(5000);
        }
    }

    int Kill(int sig = SIGKILL)
    {
        kill(m_pid, sig);
        return Wait();
    }

private:
    static std::string SelfPath()
    {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = -1;
    std::string m_buffer;
};
