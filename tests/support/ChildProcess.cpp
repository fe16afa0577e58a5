/*
 * Runs a second process and collects what it writes. Start launches a program on pipes or a
 * pseudo-terminal, Fork runs a function in a copy of this process, and both leave the ends to read
 * from in m_out and m_err. Pump and DrainOutput append standard output to m_strUnread, which
 * ReadLine and RunToEnd consume, and to m_strOut, which keeps everything; Errors fills m_strErr.
 * Reap stores the exit status in m_nStatus, and from then on the pid is neither signalled nor
 * waited for again.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0, never a negative number, which poll would take as waiting without
// end.
int LeftMs(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The tail of a long text: the end of a child's output says why it failed.
std::string Tail(const std::string& text, size_t bytes)
{
    return text.size() <= bytes ? text : "[...]\n" + text.substr(text.size() - bytes);
}

}  // namespace

CChildProcess::CChildProcess(const std::vector<std::string>& env, const std::string& program,
                             const std::vector<std::string>& args)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    Start(all, env, SOptions());
}

CChildProcess::~CChildProcess()
{
    // Once the status is collected the system may reuse the pid, so only an uncollected child is
    // killed. The waitpid keeps it from staying behind as a zombie.
    if (m_pid > 0 && m_nStatus < 0) {
        kill(m_bOwnGroup ? -m_pid : m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // Must come before the descriptors are closed, because Transcript still reads from them.
    if (m_pid > 0 && ::testing::Test::HasFailure()) {
        const std::string transcript = Transcript();
        if (!transcript.empty())
            std::fprintf(stderr, "---- child %d wrote:\n%s\n---- end of child %d\n", static_cast<int>(m_pid),
                         Tail(transcript, 16000).c_str(), static_cast<int>(m_pid));
    }
    for (int fd : {m_out, m_err})
        if (fd >= 0)
            close(fd);
}

std::string CChildProcess::SelfPath()
{
    char buf[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool CChildProcess::Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const SOptions& options)
{
    return Start(args, env, options);
}

bool CChildProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const SOptions& options)
{
    if (m_pid > 0)
        return false;
    std::vector<std::string> argStore(args);
    if (argStore.empty())
        argStore.emplace_back();
    if (argStore[0].empty())
        argStore[0] = SelfPath();
    // These pointers lead into argStore, which must stay unchanged until the program has been
    // started.
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A name given in `env` replaces ours: the first of two would win.
    auto named = [&](const char* entry) {
        // For "PATH=/bin" n is 4: an `env` entry "PATH=/x" matches, while "PATHS=/x" does not,
        // having 'S' at index 4.
        const char* eq = std::strchr(entry, '=');
        const size_t n = eq ? static_cast<size_t>(eq - entry) : std::strlen(entry);
        for (const std::string& e : env)
            if (e.size() > n && e[n] == '=' && e.compare(0, n, entry, n) == 0)
                return true;
        return false;
    };
    std::vector<std::string> vars;
    for (char** e = environ; *e && !options.bEnvironmentAsGiven; ++e)
        if (!named(*e))
            vars.emplace_back(*e);
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    if (options.bOnTerminal) {
        int master = -1;
        std::fflush(nullptr);
        m_pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            // execve returns only when it fails. The copy then ends with 127, so on a terminal a
            // program that cannot start shows up as an exit status, not as a false result here.
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (m_pid < 0)
            return false;
        // The one descriptor carries both directions. m_err stays -1, which makes Pump poll a
        // single entry and Errors return at once.
        m_out = master;
        m_bTerminal = true;
        return true;
    }
    // With O_CLOEXEC the child keeps only the copies dup2 puts on 1 and 2. A write end inherited
    // by some other started program would hold the pipe open and hide the end of output.
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) < 0)
        return false;
    if (pipe2(err, O_CLOEXEC) < 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.bInputFromNull)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, options.bErrorsIntoOutput ? out[1] : err[1], 2);
    // The folder changes before the program is executed, so a relative args[0] is looked up from
    // the new folder.
    if (!options.strWorkDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.strWorkDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.bOwnProcessGroup) {
        // Group 0 means a new group numbered like the child's pid, which is what makes kill with
        // -m_pid reach it.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        m_bOwnGroup = true;
    }
    const int r = posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The pipe reports its end only when no write end is left, ours included.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
    // Errors reads until nothing is left; on a blocking pipe it would hang while the child is
    // quiet.
    fcntl(m_err, F_SETFL, O_NONBLOCK);
    if (r != 0)
        m_pid = -1;
    return r == 0;
}

bool CChildProcess::Fork(const std::function<int()>& body)
{
    int out[2], err[2];
    if (m_pid > 0 || pipe2(out, O_CLOEXEC) < 0)
        return false;
    if (pipe2(err, O_CLOEXEC) < 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    std::fflush(nullptr);  // nothing buffered here is written twice
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        const int rc = body();
        std::fflush(nullptr);
        _exit(rc);
    }
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
    fcntl(m_err, F_SETFL, O_NONBLOCK);
    return m_pid > 0;
}

int CChildProcess::Pump(int waitMs)
{
    if (m_out < 0)
        return -1;
    struct pollfd p[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    const int n = poll(p, m_err >= 0 ? 2 : 1, waitMs);
    // An interrupted poll counts as no output, and the caller goes on with its own deadline.
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    if (m_err >= 0 && (p[1].revents & (POLLIN | POLLHUP)))
        Errors();
    // A hang-up alone also leads to the read, which then returns 0 and so reports the end of the
    // output.
    if (!(p[0].revents & (POLLIN | POLLHUP)))
        return 0;
    char buf[4096];
    const ssize_t got = read(m_out, buf, sizeof buf);
    if (got <= 0)
        return -1;  // the child closed its output
    m_strUnread.append(buf, static_cast<size_t>(got));
    m_strOut.append(buf, static_cast<size_t>(got));
    return 1;
}

bool CChildProcess::Reap(int flags)
{
    if (m_nStatus >= 0)
        return true;
    int status = 0;
    // With WNOHANG waitpid returns 0 for a child still running, which differs from m_pid and gives
    // false.
    if (m_pid <= 0 || waitpid(m_pid, &status, flags) != m_pid)
        return false;
    // A child ended by SIGKILL (9) gives 137, one that exits with 3 gives 3.
    m_nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Errors();
    return true;
}

std::string CChildProcess::ReadLine(ms limit)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        // The buffer is searched before the time is checked, so a line already received is
        // returned even with a limit of 0. An unfinished line stays in m_strUnread for a later
        // call.
        const size_t nl = m_strUnread.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_strUnread.substr(0, nl);
            m_strUnread.erase(0, nl + 1);
            return line;
        }
        const int left = LeftMs(until);
        if (left <= 0 || Pump(left) < 0)
            return std::string();
    }
}

std::string CChildProcess::ReadMarked(ms limit)
{
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        const std::string line = ReadLine(ms(LeftMs(until)));
        if (line.compare(0, 3, "@@ ") == 0)
            return line.substr(3);
    }
    return std::string();
}

std::string CChildProcess::Errors()
{
    if (m_err < 0)
        return m_strErr;
    char buf[4096];
    ssize_t n;
    // Ends at 0 when the pipe is closed and at -1 when it is empty for now.
    while ((n = read(m_err, buf, sizeof buf)) > 0)
        m_strErr.append(buf, static_cast<size_t>(n));
    return m_strErr;
}

std::string CChildProcess::Transcript()
{
    DrainOutput();
    Errors();
    std::string text;
    if (!m_strOut.empty())
        text += "[standard output]\n" + m_strOut;
    if (!m_strErr.empty())
        text += (text.empty() ? "" : "\n") + std::string("[standard error]\n") + m_strErr;
    return text;
}

void CChildProcess::DrainOutput()
{
    char buf[4096];
    struct pollfd p = {m_out, POLLIN, 0};
    while (m_out >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const ssize_t got = read(m_out, buf, sizeof buf);
        if (got <= 0)
            break;
        m_strUnread.append(buf, static_cast<size_t>(got));
        m_strOut.append(buf, static_cast<size_t>(got));
    }
}

int CChildProcess::Wait(ms limit)
{
    if (m_nStatus >= 0 || m_pid <= 0)
        return m_nStatus;
    // The first Reap comes before the time check, so a limit of 0 still notices a child that has
    // ended.
    const auto until = Clock::now() + limit;
    while (!Reap(WNOHANG)) {
        if (Clock::now() > until)
            return -1;
        // Keep the pipes flowing: a child blocked on a full pipe never ends.
        Errors();
        DrainOutput();
        std::this_thread::sleep_for(ms(5));
    }
    return m_nStatus;
}

int CChildProcess::RunToEnd(std::string& out, ms limit)
{
    const auto until = Clock::now() + limit;
    auto take = [&] {
        out += m_strUnread;
        m_strUnread.clear();
    };
    // Text that earlier ReadLine calls left over goes first, which keeps `out` in order.
    take();
    bool open = true;
    while (!Reap(WNOHANG)) {
        if (Clock::now() >= until) {
            Kill();  // out of time: ended, and reported as not ended in time
            take();
            return -1;
        }
        // Waits at most 50 ms a turn, so the child's end is noticed even while another process
        // holds its output open. After the output ends Pump would return at once, hence the sleep
        // instead.
        if (open)
            open = Pump(std::min(50, std::max(1, LeftMs(until)))) >= 0;
        else
            std::this_thread::sleep_for(ms(5));
        take();
    }
    // What it wrote last, while it keeps coming.
    while (open && Pump(100) > 0)
        take();
    take();
    return m_nStatus;
}

bool CChildProcess::Type(const std::string& text)
{
    // Without a terminal m_out is the read end of a pipe and cannot be written.
    return m_bTerminal && write(m_out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void CChildProcess::Signal(int signal)
{
    if (m_pid > 0 && m_nStatus < 0)
        kill(m_bOwnGroup ? -m_pid : m_pid, signal);
}

int CChildProcess::Kill(int signal)
{
    Signal(signal);
    return Wait();
}

void UseFreshIpcNamespace(const std::string& test)
{
    static int n = 0;
    // In process 1234 the second call with "Link" gives "t1234_2_Link": the pid separates
    // processes, the counter separates calls within one.
    const std::string ns = "t" + std::to_string(getpid()) + "_" + std::to_string(++n) + "_" + test;
    setenv("VORLANE_IPC_NAMESPACE", ns.c_str(), 1);
}
