/*
 * Keeps the log of one run. EnsureOpen works out the dated default path and hands it to Open,
 * which prepares the folder, opens the file and writes the opening lines; LogMessage then appends
 * stamped lines until Close. Settings, file and flags are changed under m_lock, while m_bTried and
 * m_bOpen are atomic so that the quick tests can do without it. Application name, default path and
 * header have to be set before the open to count for it. Messages sent while the log is not open
 * are dropped, not kept for later.
 */
#include "foundation/LogFile.h"

#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Process.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

CLogFile g_Log;

namespace {

// Without a tag, the stamp and separators take 16 characters and CR LF another 2, so the longest
// message that gets through is 1023 - 18 = 1005 characters.
constexpr size_t kLineBytes = 1024;  // message and whole line, each with its NUL

// Built on the first call, so a reporter can be installed from another file's static constructor
// before this file's own globals exist.
std::mutex& ReporterMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& Reporter()
{
    static std::function<void(const std::string&)> r;
    return r;
}

void Report(const std::string& text)
{
    // Copied under the lock and called after it, so a reporter may itself call SetErrorReporter
    // without deadlocking on this non-recursive mutex.
    std::function<void(const std::string&)> r;
    {
        std::lock_guard<std::mutex> lock(ReporterMutex());
        r = Reporter();
    }
    if (r)
        r(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// Every folder above the file, outermost first (new ones private); then
// why the file's own folder, or one above it, is not ours alone, empty
// when it is.
std::string PrepareFolder(const std::string& path)
{
    size_t slash = LastPathSeparator(path);
    if (slash == std::string::npos)
        return std::string();
    // For "/run.txt" the slash is at 0 and substr would give an empty name, so the root is named
    // outright.
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    // Where it could not be made, the open that follows names the failure.
    return PreparePrivateFolder(folder);
}

}  // namespace

CLogFile::CLogFile()
    : m_bTried(0), m_bFailed(0), m_bOpen(0)
{
    // No folder is made here: a program that never logs (--help) leaves none.
}

std::string CLogFile::DefaultApplication()
{
    const std::string path = ExecutablePath();
    const size_t slash = LastPathSeparator(path);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "Tool.EXE" becomes "Tool"; a name that is just ".exe" is kept, since cutting it would leave
    // nothing.
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".exe")
            name.resize(name.size() - 4);
    }
    return name.empty() ? std::string("Vorlane") : name;
}

CLogFile::~CLogFile() { Close(); }

std::string CLogFile::DefaultPathFor(const std::string& application)
{
    return JoinPath(LogFolderFor(application), application + "_Log.txt");
}

void CLogFile::SetDefaultPath(const std::string& path)
{
    CSingleLock lock(m_lock);
    m_strDefaultPath = path;
}

void CLogFile::SetHeader(const std::string& line)
{
    CSingleLock lock(m_lock);
    m_strHeader = line;
}

void CLogFile::SetLineTag(const std::string& tag)
{
    CSingleLock lock(m_lock);
    m_strTag = tag.empty() ? std::string() : "[" + tag + "] ";
}

// Dropping the explicit path lets the new name decide the location; a SetDefaultPath that comes
// later takes over again.
void CLogFile::SetApplication(const std::string& application)
{
    CSingleLock lock(m_lock);
    m_strApplication = application;
    m_strDefaultPath.clear();
}

std::string CLogFile::DefaultPath() const
{
    std::string path, application;
    {
        CSingleLock lock(m_lock);
        path = m_strDefaultPath;
        application = m_strApplication;
    }
    return path.empty() ? DefaultPathFor(application.empty() ? DefaultApplication() : application) : path;
}

std::string CLogFile::DatedPath(const std::string& defaultPath, const CLocalTime& t)
{
    // The extension's dot: one in a folder name above does not count.
    size_t slash = LastPathSeparator(defaultPath);
    size_t dot = defaultPath.find_last_of('.');
    // "/a.b/log" has its last dot at 2 and its last slash at 4, so the date goes at the end:
    // "/a.b/log_12312026.txt".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = defaultPath.size();
    return defaultPath.substr(0, dot) + Format("_%02u%02u%04u.txt", t.month, t.day, t.year);
}

void CLogFile::EnsureOpen()
{
    // Two threads may both get past this test; Open checks again under m_lock, so the second one
    // finds the result of the first.
    if (m_bTried)
        return;
    Open(DatedPath(DefaultPath(), GetLocalTime()));
}

void CLogFile::Open(const std::string& path)
{
    if (m_bOpen)
        return;
    std::string failure;
    {
        CSingleLock lock(m_lock);
        if (m_bOpen || m_bFailed)
            return;
        m_bTried = 1;
        const std::string folderProblem = PrepareFolder(path);
        // With a folder problem the file is not opened at all; the 0 is a filler, since the folder
        // is tested first below.
        int code = folderProblem.empty() ? m_file.Open(path) : 0;
        if (!folderProblem.empty()) {
            // A folder another user can steer: its files could be links or theirs.
            m_bFailed = 1;
            failure = "Error creating the log file.  Logging will not be used: " + folderProblem;
        } else if (code == CAppendFile::kNotOwnFile) {
            m_bFailed = 1;
            failure = "Error creating the log file.  Logging will not be used: " + path + ": " +
                      CAppendFile::ErrorText(code);
        } else if (code != 0) {
            m_bFailed = 1;
            std::string systemText = CAppendFile::ErrorText(code);
            const char* text = systemText.c_str();
            if (text && *text) {
                std::string clean(text);
                // System texts can contain line breaks; blanks keep the report on one line.
                for (char& c : clean)
                    if (c == '\r' || c == '\n')
                        c = ' ';
                failure = Format("Error creating the log file.  Logging will not be used: 0x%08x: %s",
                                 static_cast<unsigned>(code), clean.c_str());
            } else {
                failure = Format("Error creating the log file.  Logging will not be used: %d (no further information",
                                 code);
            }
        } else {
            m_strOpenPath = path;
            // Other threads can now pass LogMessage's first test, but they wait at m_lock until
            // the opening lines are written, so those come first.
            m_bOpen = 1;
            CLocalTime t = GetLocalTime();
            WriteLine("=============================================");
            WriteLine(Format("Log is started on %02u.%02u.%04u, at %02u:%02u:%02u:%03u, executable: %s "
                             "(ProcID: 0x%08x), compile time : %s %s",
                             t.month, t.day, t.year, t.hour, t.minute, t.second, t.millisecond,
                             ExecutablePath().c_str(), ProcessId(), __DATE__, __TIME__)
                          .c_str());
            if (!m_strHeader.empty())
                WriteLine(m_strHeader.c_str());
        }
    }
    // Shown outside the lock: the reporter may wait for the operator, and
    // other threads must not block on the log meanwhile.
    if (!failure.empty())
        Report(failure);
}

void CLogFile::LogMessage(const char* format, ...)
{
    if (!m_bOpen)
        return;
    char message[kLineBytes];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof message)
        return;  // too long: dropped
    // m_bOpen is tested again because Close may have run while the message was being formatted
    // without the lock.
    CSingleLock lock(m_lock);
    if (m_bOpen)
        WriteLine(message);
}

void CLogFile::WriteLine(const char* message)
{
    // Taken with m_lock held, so the stamps follow the order of the lines as long as the clock is
    // not set back.
    CLocalTime t = GetLocalTime();
    char line[kLineBytes];
    int n = std::snprintf(line, sizeof line, "%02u:%02u:%02u:%03u, : %s%s\r\n", t.hour, t.minute,
                          t.second, t.millisecond, m_strTag.c_str(), message);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line)
        return;  // too long: dropped
    // One write per line, so lines of this and other writers never mix.
    m_file.Append(line, static_cast<size_t>(n));
}

void CLogFile::Close()
{
    if (!m_bOpen)
        return;
    CSingleLock lock(m_lock);
    if (!m_bOpen)
        return;
    // Has to come before m_file.Close. m_bTried stays 1, so EnsureOpen does not reopen the log
    // afterwards, while a direct Open still can.
    WriteLine("Log finished");
    m_file.Close();
    m_bOpen = 0;
}

void CLogFile::SetErrorReporter(std::function<void(const std::string&)> reporter)
{
    std::lock_guard<std::mutex> lock(ReporterMutex());
    Reporter() = std::move(reporter);
}
