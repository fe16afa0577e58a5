#include "FarEnd.h"

#include "platform/WinApi.h"

#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>

// COM2 is the far end of line-relay's line, COM3 its control (relay.sh
// maps them and sets VORLANE_TEST_LINE_RELAY); opened plainly, without the
// driver under test.
struct CFarEnd::CState {
    HANDLE hFar = INVALID_HANDLE_VALUE;
    HANDLE hControl = INVALID_HANDLE_VALUE;
    std::string why;
};

namespace {

HANDLE OpenPlain(const wchar_t* name)
{
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, kWin32OpenExisting, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return h;
    COMMTIMEOUTS to = {};
    to.ReadIntervalTimeout = MAXDWORD;  // reads return with what is there
    SetCommTimeouts(h, &to);
    return h;
}

std::string ReadSome(HANDLE h, size_t expected, int ms, bool untilNewline)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < expected && std::chrono::steady_clock::now() < end) {
        char buffer[256];
        DWORD n = 0;
        if (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            got.append(buffer, n);
            if (untilNewline && got.find('\n') != std::string::npos)
                break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return got;
}

// One command to the relay, its one-line answer.
std::string Ask(HANDLE control, const std::string& command)
{
    DWORD n = 0;
    std::string text = command + "\n";
    if (!WriteFile(control, text.data(), static_cast<DWORD>(text.size()), &n, nullptr))
        return std::string();
    std::string answer = ReadSome(control, 4096, 3000, true);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    return answer;
}

}  // namespace

CFarEnd::CFarEnd() : m_p(new CState)
{
    if (!std::getenv("VORLANE_TEST_LINE_RELAY")) {
        m_p->why = "needs line-relay behind COM1 to COM3 (tests/comdriver/relay.sh runs it so)";
        return;
    }
    m_p->hFar = OpenPlain(L"\\\\.\\COM2");
    m_p->hControl = OpenPlain(L"\\\\.\\COM3");
    if (m_p->hFar == INVALID_HANDLE_VALUE || m_p->hControl == INVALID_HANDLE_VALUE)
        m_p->why = "COM2 or COM3 does not open: " + Win32ErrorText(GetLastError());
    else
        ReadSome(m_p->hFar, 4096, 20, false);  // whatever an earlier test left on the line
}

CFarEnd::~CFarEnd()
{
    GiveModemLines(false);
    for (HANDLE h : {m_p->hFar, m_p->hControl})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    delete m_p;
}

bool CFarEnd::Ready(std::string& why) const
{
    why = m_p->why;
    return why.empty();
}

void CFarEnd::Send(const std::string& bytes)
{
    DWORD n = 0;
    WriteFile(m_p->hFar, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}

std::string CFarEnd::Receive(size_t expected, int ms) { return ReadSome(m_p->hFar, expected, ms, false); }

bool CFarEnd::Settings(CLineSettings& out)
{
    std::string a = Ask(m_p->hControl, "line?");
    int ixon = 0, ixoff = 0, crtscts = 0;
    char parity = '?';
    if (std::sscanf(a.c_str(), "baud=%ld data=%d parity=%c stop=%d ixon=%d ixoff=%d crtscts=%d", &out.nBaud,
                    &out.nDataBits, &parity, &out.nStopBits, &ixon, &ixoff, &crtscts) != 7)
        return false;
    out.cParity = parity;
    out.bXonXoff = ixon;
    out.bRtsCts = crtscts;
    return true;
}

bool CFarEnd::SetXonXoff(bool on) { return Ask(m_p->hControl, on ? "ixon 1" : "ixon 0") == "ok"; }

bool CFarEnd::HangUp() { return Ask(m_p->hControl, "hangup").rfind("ok", 0) == 0; }

namespace {

// relay.sh names the double's control file and the Unix path of COM1's
// terminal; both are the Unix side's, seen here through drive Z:.
std::wstring ModemControlFile()
{
    const char* control = std::getenv("VORLANE_TEST_MODEM_LINES");
    return control && *control == '/' ? L"Z:" + Widen(control) : std::wstring();
}

}  // namespace

bool CFarEnd::GiveModemLines(bool on)
{
    std::wstring control = ModemControlFile();
    const char* pty = std::getenv("VORLANE_TEST_MODEM_PTY");
    if (control.empty() || !pty)
        return false;
    if (!on)
        return DeleteFileW(control.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    HANDLE f = CreateFileW(control.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    std::string text = std::string(pty) + "\n";
    DWORD n = 0;
    BOOL ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(f);
    return ok && n == text.size();
}

bool CFarEnd::OutputLines(bool& dtr, bool& rts)
{
    // COM1 opened plainly, and its inputs read: the loop-back gives back
    // DTR as DSR and RTS as CTS.
    HANDLE h = CreateFileW(L"\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, kWin32OpenExisting, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD inputs = 0;
    BOOL ok = GetCommModemStatus(h, &inputs);
    CloseHandle(h);
    dtr = (inputs & MS_DSR_ON) != 0;
    rts = (inputs & MS_CTS_ON) != 0;
    return ok != 0;
}

bool CFarEnd::DriverKeepsXonXoff() { return true; }
