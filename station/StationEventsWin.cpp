#include "station/StationEvents.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/Console.h"
#include "platform/WinApi.h"
#include "station/LaneProcess.h"

// Ctrl+C and Ctrl+Break set an event from the console's own thread; each
// lane's output is an event its reader sets; the operator's typing comes
// through the console's one reader of standard input, looked at between
// short waits (a console handle cannot be waited on for whole lines).

namespace {

constexpr DWORD kInputSliceMs = 20;
constexpr DWORD kCloseGraceMs = 4000;  // the system ends us this soon after a close

HANDLE g_interrupt = nullptr;  // manual reset, cleared by Wait
HANDLE g_ended = nullptr;      // the station is done: a close may go on
std::string g_strInput;        // typed, not yet read
bool g_bInputEnded = false;

BOOL WINAPI OnConsoleControl(DWORD type)
{
    SetEvent(g_interrupt);
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;
    // The console closes, or the user logs off: the process ends once we
    // return, so the lanes get a moment to end as Cancel does.
    WaitForSingleObject(g_ended, kCloseGraceMs);
    return FALSE;
}

// Signalled within `ms`: any of `handles` (more than the system waits on
// at once are looked at in turns).
bool AnySignalled(const std::vector<HANDLE>& handles, DWORD ms)
{
    if (handles.size() <= MAXIMUM_WAIT_OBJECTS)
        return WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, ms) <
               WAIT_OBJECT_0 + handles.size();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (size_t at = 0; at < handles.size(); at += MAXIMUM_WAIT_OBJECTS) {
            DWORD n = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - at));
            if (WaitForMultipleObjects(n, handles.data() + at, FALSE, 0) < WAIT_OBJECT_0 + n)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        WaitForSingleObject(g_ended, 10);
    }
}

// Whatever the operator typed so far into the buffer; false once input ended.
bool TakeTyped()
{
    char c;
    for (int r; (r = ReadStdinByte(c, 0)) != 0;) {
        if (r < 0) {
            g_bInputEnded = true;
            return false;
        }
        g_strInput += c;
    }
    return true;
}

}  // namespace

CStationEvents::CStationEvents()
{
    if (!g_interrupt)
        g_interrupt = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_ended)
        g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_interrupt || !g_ended)
        return;
    ResetEvent(g_ended);
    // Without a console there is no Ctrl+C to take: still ready.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    m_bReady = true;
}

CStationEvents::~CStationEvents()
{
    SetEvent(g_ended);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

CStationEvents::SWoken CStationEvents::Wait(const std::vector<CLaneProcess*>& lanes, bool watchInput, int ms)
{
    std::vector<HANDLE> handles = {g_interrupt};
    for (CLaneProcess* lane : lanes)
        if (lane && lane->OutputFd() >= 0)
            handles.push_back(LongToHandle(lane->OutputFd()));
    SWoken woken;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (watchInput && !g_bInputEnded) {
            size_t before = g_strInput.size();
            bool open = TakeTyped();
            if (!open || g_strInput.size() != before) {
                woken.bInput = true;
                break;
            }
        } else if (watchInput) {
            woken.bInput = true;  // told once more: input ended
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        DWORD slice = watchInput ? std::min<DWORD>(kInputSliceMs, static_cast<DWORD>(left.count()))
                                 : static_cast<DWORD>(left.count());
        if (AnySignalled(handles, slice))
            break;
    }
    if (WaitForSingleObject(g_interrupt, 0) == WAIT_OBJECT_0) {
        ResetEvent(g_interrupt);
        woken.bInterrupt = true;
    }
    return woken;
}

bool CStationEvents::ReadInput(std::string& text)
{
    TakeTyped();
    if (g_strInput.empty())
        return !g_bInputEnded;
    for (char c : g_strInput)
        if (c != '\r')
            text += c;
    g_strInput.clear();
    return true;
}
