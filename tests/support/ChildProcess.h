#pragma once
// A second real process for tests and benchmarks: a program (this binary by
// default) started with extra environment, or a forked copy of this process
// running a function. Its standard output and error are collected; when the
// test that owns it fails, everything the child wrote is shown with the
// failure, so a child's own failing assertion is never lost.
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a program is started, beyond its arguments and environment.
struct SChildOptions {
    bool bInputFromNull = false;       // standard input from /dev/null (else ours)
    bool bErrorsIntoOutput = false;    // standard error joins standard output
    bool bOwnProcessGroup = false;     // signals reach the programs it starts too
    bool bEnvironmentAsGiven = false;  // `env` is the whole environment
    std::string strWorkDir;            // its current folder (empty: ours)
    // On a pseudo-terminal of its own: input, output and error are the
    // terminal (Type writes to it, all it shows is output). Only the
    // environment options apply then.
    bool bOnTerminal = false;
};

class CChildProcess {
public:
    using ms = std::chrono::milliseconds;
    using SOptions = SChildOptions;

    CChildProcess() = default;
    // Starts `program` (empty: this binary) with `args` and `env` ("K=V"
    // entries added to ours, replacing ours of the same name); Pid() is -1
    // when that failed.
    CChildProcess(const std::vector<std::string>& env, const std::string& program = std::string(),
                  const std::vector<std::string>& args = {});
    // Forks a child that runs `body`, as Fork does.
    explicit CChildProcess(const std::function<int()>& body) { Fork(body); }
    ~CChildProcess();  // kills a child still running
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts args[0] (empty: this binary) with the rest as its arguments.
    bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const SOptions& options = SOptions());
    // Forks a child that runs `body` and _exits with its result (no
    // destructor of the parent's objects runs in the child).
    bool Fork(const std::function<int()>& body);

    pid_t Pid() const { return m_pid; }
    // The next line of its standard output without the LF; "" when none
    // comes within `limit` or the output ended.
    std::string ReadLine(ms limit = ms(10000));
    std::string ReadLine(int limitMs) { return ReadLine(ms(limitMs)); }
    // The next line the child marked with "@@ " (other output, such as the
    // test framework's, is skipped), without the mark.
    std::string ReadMarked(ms limit = ms(10000));
    // Exit code, 128 + signal when a signal ended it, -1 when it is still
    // running after `limit` (it goes on).
    int Wait(ms limit = ms(30000));
    int Wait(int limitMs) { return Wait(ms(limitMs)); }
    // Collects its standard output until it ends (killed once `limit`
    // passes, then -1); its exit status as Wait's. What a program it started
    // writes after it ended is not waited for.
    int RunToEnd(std::string& out, ms limit);
    void Signal(int signal);         // sends it, nothing more
    int Kill(int signal = SIGKILL);  // sends it and waits for the end
    std::string Errors();            // its standard error so far
    // Reads what it wrote, waiting up to `wait` for something: 1 text came,
    // 0 none, -1 its output has ended. Output() is everything so far.
    int ReadSome(ms wait) { return Pump(static_cast<int>(wait.count())); }
    const std::string& Output() const { return m_strOut; }
    // Keys typed on its terminal (bOnTerminal).
    bool Type(const std::string& text);
    // All it wrote so far, output and error, for a failure message.
    std::string Transcript();
    // This binary's own path (for starting it again).
    static std::string SelfPath();

private:
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const SOptions& options);
    // Moves what is waiting on both pipes into the buffers, waiting up to
    // `waitMs` for something: 1 output came, 0 none, -1 standard output ended.
    int Pump(int waitMs);
    bool Reap(int flags);  // waitpid; true once the child's status is known
    void DrainOutput();  // what is waiting on standard output, without waiting

    pid_t m_pid = -1;
    int m_nStatus = -1;  // as Wait returns it, once the child ended
    bool m_bOwnGroup = false;
    bool m_bTerminal = false;  // m_out is the master side of its terminal
    int m_out = -1;
    int m_err = -1;
    std::string m_strUnread;  // output not yet handed out by ReadLine
    std::string m_strOut;     // every output byte
    std::string m_strErr;     // every error byte
};

// Every test gets its own object namespace (VORLANE_IPC_NAMESPACE), so
// parallel test processes and earlier failed runs never share objects.
void UseFreshIpcNamespace(const std::string& test);
