/*
 * Turns console events into one manual-reset event that Wait blocks on. Nothing resets it, so a
 * stop that comes before Wait is kept and later Waits return at once.
 */
#include "platform/ProgramSignals.h"

#include "platform/WinApi.h"

namespace {

HANDLE StopEvent()
{
    static HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return h;
}

BOOL WINAPI OnConsoleControl(DWORD)
{
    // Ctrl+C, Ctrl+Break, the console closing, log-off and shut-down: stop.
    SetEvent(StopEvent());
    return TRUE;
}

}  // namespace

void CProgramSignals::Take()
{
    // Created before the handler, which runs on a thread of its own, can need it.
    StopEvent();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CProgramSignals::Signal CProgramSignals::Wait()
{
    WaitForSingleObject(StopEvent(), INFINITE);
    return SIGNAL_STOP;
}

void CProgramSignals::RequestStop() { SetEvent(StopEvent()); }
