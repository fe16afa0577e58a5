#include "station/LaneProcess.h"

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/CommandLine.h"
#include "platform/WinApi.h"

// A pipe cannot be waited on with the other objects a station watches: one
// thread per lane reads its output into a buffer and sets an event while
// bytes (or the end) wait there. The program runs suspended until it is in
// its job, so nothing it starts can escape the job.

namespace {

struct SReader {
    std::mutex m;
    std::string bytes;
    bool bEnded = false;
    HANDLE hPipe = nullptr;   // our end of its output; the thread closes it
    HANDLE hReady = nullptr;  // manual reset: bytes or the end wait
    HANDLE hDone = nullptr;   // the thread has finished

    ~SReader()
    {
        CloseHandle(hReady);
        CloseHandle(hDone);
    }

    void Run()
    {
        char buf[4096];
        for (;;) {
            DWORD n = 0;
            bool ok = ReadFile(hPipe, buf, sizeof buf, &n, nullptr) != 0;
            std::lock_guard<std::mutex> lock(m);
            if (ok && n > 0) {
                bytes.append(buf, n);
            } else if (!ok || n == 0) {
                bEnded = true;
            }
            SetEvent(hReady);
            if (bEnded)
                break;
        }
        CloseHandle(hPipe);
        hPipe = nullptr;
        SetEvent(hDone);
    }
};

}  // namespace

struct CLaneProcess::SSystem {
    std::shared_ptr<SReader> reader;
    HANDLE hProcess = nullptr;
    HANDLE hJob = nullptr;
};

namespace {

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

int AsInt(HANDLE h) { return HandleToLong(h); }

HANDLE FromInt(int h) { return LongToHandle(h); }

void CloseIf(HANDLE& h)
{
    if (h && h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    h = nullptr;
}

// Our end stays ours: only the child's end of a pipe is inherited.
bool MakePipe(HANDLE& read, HANDLE& write, bool childReads)
{
    if (!CreatePipe(&read, &write, nullptr, 0))
        return false;
    SetHandleInformation(childReads ? read : write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return true;
}

HANDLE OpenErrorFile(const std::string& path)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    // A link there is not followed (the file is the lane's own log).
    return CreateFileW(path.empty() ? L"NUL" : Widen(path).c_str(), FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | (path.empty() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool HasConsole() { return GetConsoleCP() != 0; }

}  // namespace

CLaneProcess::~CLaneProcess()
{
    if (Running())
        Finish(0);
    if (m_in >= 0)
        CloseHandle(FromInt(m_in));
    // Its writers are gone with the job, so the reader ends; one still
    // blocked (a handle that escaped the job) keeps its share and ends on
    // its own rather than hang the station.
    if (!m_pSystem)
        return;
    if (m_pSystem->reader)
        WaitForSingleObject(m_pSystem->reader->hDone, 2000);
    CloseIf(m_pSystem->hProcess);
    CloseIf(m_pSystem->hJob);
}

bool CLaneProcess::Start(const std::vector<std::string>& argv, const std::string& errorPath, std::string& error)
{
    std::string line;
    if (!BuildCommandLine(argv, line)) {
        error = argv.empty() ? "no program" : "a program path cannot hold a quote: " + argv[0];
        return false;
    }
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!MakePipe(inRead, inWrite, true)) {
        error = Win32ErrorText(GetLastError());
        return false;
    }
    if (!MakePipe(outRead, outWrite, false)) {
        error = Win32ErrorText(GetLastError());
        CloseIf(inRead);
        CloseIf(inWrite);
        return false;
    }
    HANDLE err = OpenErrorFile(errorPath);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    auto fail = [&](const std::string& why) {
        error = why;
        for (HANDLE* h : {&inRead, &inWrite, &outRead, &outWrite, &err, &job})
            CloseIf(*h);
        return false;
    };
    if (err == INVALID_HANDLE_VALUE)
        return fail(errorPath + ": " + Win32ErrorText(GetLastError()));
    if (!job)
        return fail("no job object: " + Win32ErrorText(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return fail("the job object takes no limit: " + Win32ErrorText(GetLastError()));

    // Exactly these three handles go to the program, where the system lets
    // us name them; they are the only inheritable ones we hold in any case.
    HANDLE inherited[3] = {inRead, outWrite, err};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributeBuffer(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    bool listed = size && InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW si = {};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = inRead;
    si.StartupInfo.hStdOutput = outWrite;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = listed ? attributes : nullptr;
    // Its own process group: a Ctrl+C at the station's console is the
    // station's to handle; a Ctrl+Break is sent to the lane on purpose.
    // It shares our console (so that break reaches it), or has none.
    DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                  (listed ? EXTENDED_STARTUPINFO_PRESENT : 0) | (HasConsole() ? 0 : CREATE_NO_WINDOW);
    std::wstring exe = Widen(argv[0]);
    std::wstring command = Widen(line);
    PROCESS_INFORMATION pi = {};
    // The program is named by its path: the command line only carries the
    // arguments, so no blank or quote in it can change what runs.
    BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                  &si.StartupInfo, &pi);
    DWORD startError = GetLastError();
    if (listed)
        DeleteProcThreadAttributeList(attributes);
    CloseIf(inRead);
    CloseIf(outWrite);
    CloseIf(err);
    if (!started)
        return fail(argv[0] + ": " + Win32ErrorText(startError));
    if (!AssignProcessToJobObject(job, pi.hProcess)) {
        DWORD why = GetLastError();
        TerminateProcess(pi.hProcess, 127);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return fail("the lane cannot be put in a job of its own: " + Win32ErrorText(why));
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);

    m_pSystem = std::make_shared<SSystem>();
    m_pSystem->hProcess = pi.hProcess;
    m_pSystem->hJob = job;
    m_pid = static_cast<long>(pi.dwProcessId);
    m_bReaped = false;
    m_nStatus = -1;
    m_in = AsInt(inWrite);
    m_pSystem->reader = std::make_shared<SReader>();
    m_pSystem->reader->hPipe = outRead;
    m_pSystem->reader->hReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_pSystem->reader->hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_out = AsInt(m_pSystem->reader->hReady);
    std::shared_ptr<SReader> reader = m_pSystem->reader;  // kept alive by the thread too
    std::thread([reader] { reader->Run(); }).detach();
    return true;
}

bool CLaneProcess::ReadArrived(std::vector<std::string>& lines)
{
    if (m_out < 0 || !m_pSystem || !m_pSystem->reader)
        return false;
    bool ended;
    {
        std::lock_guard<std::mutex> lock(m_pSystem->reader->m);
        m_strPending += m_pSystem->reader->bytes;
        m_pSystem->reader->bytes.clear();
        ended = m_pSystem->reader->bEnded;
        if (!ended)
            ResetEvent(m_pSystem->reader->hReady);
    }
    size_t start = 0;
    for (size_t nl; (nl = m_strPending.find('\n', start)) != std::string::npos; start = nl + 1) {
        size_t end = nl > start && m_strPending[nl - 1] == '\r' ? nl - 1 : nl;
        lines.push_back(m_strPending.substr(start, end - start));
    }
    m_strPending.erase(0, start);
    if (ended)
        m_out = -1;
    return !ended;
}

void CLaneProcess::WaitForOutput(int ms)
{
    WaitForSingleObject(FromInt(m_out), static_cast<DWORD>(ms));
}

bool CLaneProcess::WriteLine(const std::string& line)
{
    if (m_in < 0)
        return false;
    // The lane's runtime reads lines in either form; CR LF is the console's.
    std::string text = line + "\r\n";
    size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        if (!WriteFile(FromInt(m_in), text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) ||
            n == 0)
            return false;  // the lane is gone
        done += n;
    }
    return true;
}

void CLaneProcess::CloseInput()
{
    if (m_in >= 0)
        CloseHandle(FromInt(m_in));
    m_in = -1;
}

void CLaneProcess::Signal(int signal)
{
    if (!Running())
        return;
    if (signal == SIGINT || signal == SIGTERM) {
        GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(m_pid));
        return;
    }
    TerminateProcess(H(m_pSystem->hProcess), static_cast<UINT>(128 + signal));
}

int CLaneProcess::Poll()
{
    if (m_pid <= 0)
        return -1;
    if (m_bReaped)
        return m_nStatus;
    if (WaitForSingleObject(H(m_pSystem->hProcess), 0) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(H(m_pSystem->hProcess), &code);
    m_bReaped = true;
    // An exception's code (0xC0000005 and the like) is no small status.
    m_nStatus = code > 0x7fffffff ? 255 : static_cast<int>(code);
    // Whatever it started in its job goes with it.
    TerminateJobObject(H(m_pSystem->hJob), 137);
    return m_nStatus;
}

void CLaneProcess::Kill()
{
    if (m_pid > 0 && !m_bReaped && m_pSystem)
        TerminateJobObject(H(m_pSystem->hJob), 128 + 9);
}

int CLaneProcess::Finish(int ms)
{
    auto wait = [this](int limit) {
        if (WaitForSingleObject(H(m_pSystem->hProcess), static_cast<DWORD>(limit)) == WAIT_OBJECT_0)
            return Poll();
        return -1;
    };
    if (m_pid <= 0)
        return -1;
    if (m_bReaped || wait(ms) >= 0)
        return m_nStatus;
    // Asked to stop as a Ctrl+Break does (where it shares our console),
    // then the whole job ends.
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(m_pid));
    if (wait(2000) >= 0)
        return m_nStatus;
    TerminateJobObject(H(m_pSystem->hJob), 128 + 9);
    WaitForSingleObject(H(m_pSystem->hProcess), INFINITE);
    return Poll();
}
