#pragma once
// The run log: one process-wide object that opens its dated file on first
// use, appends time-stamped CR LF lines and writes "Log finished" at exit.
#include "platform/AppendFile.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"

#include <atomic>
#include <functional>
#include <string>

class CLogFile {
public:
    CLogFile();
    virtual ~CLogFile();  // "Log finished" and close, if open

    // The undated default path; the variant names its application before
    // first use, until then the program's own name (DefaultApplication()).
    // The path is worked out, and its folder made, only when the log first
    // opens: a program that never logs (--help) leaves no folder.
    static std::string DefaultApplication();  // the executable's name without folder and ".exe"
    void SetDefaultPath(const std::string& path);
    void SetApplication(const std::string& application);
    // A line written right after "Log is started" each time the file opens:
    // what the run is (program, variant, version, clock), so that a log read
    // later says which build and set-up produced it. Empty: none.
    void SetHeader(const std::string& line);
    // Put before every message (a station's lane: its port, so that the
    // lines of many lanes in one day's log can be told apart). Empty: none.
    void SetLineTag(const std::string& tag);
    std::string DefaultPath() const;
    // $XDG_STATE_HOME (default ~/.local/state)/Tarvell/<app>/<app>_Log.txt
    static std::string DefaultPathFor(const std::string& application);
    // The dated form: everything from the last "." replaced by
    // "_%02u%02u%04u.txt" with month, day, year.
    static std::string DatedPath(const std::string& defaultPath, const CLocalTime& t);

    void EnsureOpen();                 // tried once per run
    // Opens for appending and writes the opening lines; does nothing while
    // open or after a failed attempt (logging then stays off for the run).
    void Open(const std::string& path);
    void LogMessage(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
    bool IsOpen() const { return m_bOpen != 0; }
    const std::string& OpenPath() const { return m_strOpenPath; }
    void Close();                      // "Log finished" and close (program end)

    // Shows the open failure to the operator and returns when it was seen;
    // the user-interface layer installs it. Until then: standard error.
    static void SetErrorReporter(std::function<void(const std::string&)> reporter);

private:
    void WriteLine(const char* message);  // m_lock held, file open

    CAppendFile m_file;
    std::atomic<int> m_bTried;   // 1 after the first open attempt (never retried)
    int m_bFailed;               // 1 after an attempt failed
    mutable CCriticalSection m_lock;
    std::atomic<int> m_bOpen;
    std::string m_strDefaultPath;  // empty: DefaultPathFor(m_strApplication)
    std::string m_strApplication;  // empty: DefaultApplication()
    std::string m_strOpenPath;
    std::string m_strHeader;
    std::string m_strTag;  // with its separator
};

extern CLogFile g_Log;
