#pragma once
// One program the station started: a lane's wizard or a demo instrument.
// Its standard input and output are pipes of ours, its standard error a
// file; it runs in a process group of its own (a Ctrl+C at the station's
// terminal reaches the station alone) and ends when the station dies. On
// Windows it runs in a job object of its own, with whatever it starts, and
// the job goes when the station does.
#include <memory>
#include <string>
#include <vector>

class CLaneProcess {
public:
    CLaneProcess() = default;
    ~CLaneProcess();  // a program still running is ended (its whole group)
    CLaneProcess(const CLaneProcess&) = delete;
    CLaneProcess& operator=(const CLaneProcess&) = delete;

    // Starts argv[0] with the rest; standard error appended to `errorPath`
    // (empty: discarded). False with `error` set when it could not start.
    bool Start(const std::vector<std::string>& argv, const std::string& errorPath, std::string& error);

    bool Running() const { return m_pid > 0 && !m_bReaped; }
    long Pid() const { return m_pid; }
    // What the station waits on for output: the pipe (on Windows an event
    // handle, set while output waits); -1 once its output ended.
    int OutputFd() const { return m_out; }

    // Complete lines that arrived (without their LF); false once the output
    // ended (the lines before the end are still given).
    bool ReadLines(std::vector<std::string>& lines);
    // The next line within `ms` real milliseconds; empty when none came. The
    // lines that arrived with it are kept for the next read.
    std::string ReadFirstLine(int ms);
    // Every line until its output ends or `ms` real milliseconds pass.
    std::vector<std::string> ReadToEnd(int ms);
    bool WriteLine(const std::string& line);
    void CloseInput();

    // To the program alone. On Windows SIGINT and SIGTERM are a Ctrl+Break
    // to its process group; any other ends it at once (status 128 + signal).
    void Signal(int signal);
    // Its exit status once it ended (128 + signal for a signal), -1 while it runs.
    int Poll();
    // Waits up to `ms`, then ends the whole group (SIGTERM, then SIGKILL);
    // the exit status.
    int Finish(int ms);
    // Ends the whole group at once, without waiting: its output then ends
    // and Poll gives the status.
    void Kill();

private:
    long m_pid = -1;
    bool m_bReaped = false;
    int m_nStatus = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_strPending;
    std::vector<std::string> m_held;  // complete lines ReadFirstLine has not handed out
    // What each system keeps besides these (on Windows the output reader
    // thread's buffer, the process and the job); null before Start.
    struct SSystem;
    std::shared_ptr<SSystem> m_pSystem;

    // Complete lines that arrived since the last call (each system's pipe).
    bool ReadArrived(std::vector<std::string>& lines);
    // Waits up to `ms` for output (or its end) to wait in the pipe.
    void WaitForOutput(int ms);
};
