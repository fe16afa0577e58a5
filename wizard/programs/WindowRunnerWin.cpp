#include "programs/WizardMain.h"

#include "ui/UiBackend.h"
#include "ui/win32/Win32Backend.h"

#include "platform/WinApi.h"

std::function<int(int, char**)> MakeWindowRunner(std::function<int(int, char**)> application,
                                                 std::function<void(CUiBackend&)> install)
{
    return [application, install](int n, char** args) {
        // Started from the desktop, the console the program got is its own
        // and shows nothing in a window run: let it go.
        DWORD list[2];
        if (GetConsoleProcessList(list, 2) == 1)
            FreeConsole();
        CWin32Backend backend;
        install(backend);
        int code = application(n, args);
        SetUiBackend(nullptr);
        return code;
    };
}
