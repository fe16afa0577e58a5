#include "platform/ipc/SimulatorClient.h"

#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"
#include "platform/Process.h"
#include "platform/WinApi.h"
#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SingleInstance.h"

std::string CSimulatorClient::SimulatorFileProblem(const std::string& path)
{
    // The program folder's access list is the installer's business on
    // Windows; what we check is that it is the program file it claims to be.
    if (!IsExecutableFile(path))
        return path + " is not a program file";
    return std::string();
}

long CSimulatorClient::Spawn(const std::string& path, bool watched)
{
    // Started by its full path, never looked up; it inherits no handle of
    // ours, and a Ctrl+C in our console is not for it. Watched, it is told
    // our process id and ends when we are gone (there are no inherited
    // pipes to watch here; a process handle tells the same).
    std::wstring exe = Widen(path);
    std::wstring command = L"\"" + exe + L"\" " + (StartsHeadless() ? L"--headless" : L"--minimised");
    if (watched)
        command += L" --wizard-pipe " + std::to_wstring(GetCurrentProcessId());
    for (const std::string& a : StartArguments())
        command += L" " + Widen(a);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | (StartsHeadless() ? CREATE_NO_WINDOW : 0), nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
}

// The process's handles are closed at its start: nothing to reap.
void CSimulatorClient::LetGo(long) {}
