#include "program/StationWindowRunner.h"

#include "ui/UiBackend.h"
#include "ui/win32/Win32Backend.h"
#include "station/Station.h"
#include "station/StationWindow.h"

#include "platform/WinApi.h"

bool StationWindowBuilt() { return true; }

int RunStationWindow(int, char**, CStation& station, bool locked)
{
    // Started from the desktop, the console is the station's own and shows
    // nothing in a window run; yet it stays, hidden: the lanes are started
    // in it, and ending one is a Ctrl+Break to its process group, which
    // reaches only processes that share the sender's console. (Started from
    // a command prompt, the console is the prompt's and stays as it is.)
    DWORD list[2];
    if (HWND console = GetConsoleWindow(); console && GetConsoleProcessList(list, 2) == 1)
        ShowWindow(console, SW_HIDE);
    CWin32Backend backend;
    backend.SetApplicationTitle("vorlane-station");
    SetUiBackend(&backend);
    const int status = CStationWindow::Show(station, locked);
    SetUiBackend(nullptr);
    return status;
}
