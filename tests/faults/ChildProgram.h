#pragma once
// A program of ours as a child process, with its standard output and error
// collected and a bounded wait for its end.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class CChildProgram {
public:
    ~CChildProgram();
    // Starts args[0]; `env` entries ("NAME=value") are added to ours.
    bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    // One line of its standard output, "" when none comes in time.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // The next line the child marked with "@@ " (other output, such as the
    // test framework's, is skipped), without the mark.
    std::string ReadMarked(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Exit status; -1 when it did not end in time (it is then killed) or
    // died of a signal.
    int Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    // Collects standard output and error until the child ends (or
    // `limit` passes: it is then killed); its exit status as Wait's.
    int RunToEnd(std::string& out, std::chrono::milliseconds limit);
    void Kill(int signal);
    std::string Errors();  // its standard error so far
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_strErr;
};
