// QylSim on Windows: the simulator's dialog and About box as native
// windows; --headless runs the worker and presence without them.
#include "platform/ProgramSignals.h"
#include "ui/win32/Win32Backend.h"
#include "simulator/app/QylSimApp.h"

#include "platform/WinApi.h"

int main(int argc, char** argv)
{
    CQylSimApp simulator;
    CQylSimApp::COptions options = CQylSimApp::ParseCommandLine(argc, argv);
    // Help, version and mistakes need no window, nor does a run without one.
    if (!options.strError.empty() || options.bHelp || options.bVersion)
        return simulator.Run(options);
    if (options.bHeadless) {
        CProgramSignals::Take();  // before the worker's threads start
        return simulator.Run(options);
    }
    // Started by a wizard or from the desktop, the console is its own and
    // would only stand beside the window.
    DWORD list[2];
    if (GetConsoleProcessList(list, 2) == 1)
        FreeConsole();
    CWin32Backend backend;
    SetUiBackend(&backend);
    backend.SetApplicationTitle("QylSim");
    if (options.bMinimised)
        backend.SetStartupShowCommand(SW_SHOWMINIMIZED);
    int rc = simulator.Run(options);
    SetUiBackend(nullptr);
    return rc;
}
