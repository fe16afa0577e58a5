#include "platform/ipc/SimulatorClient.h"

#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"
#include "platform/Process.h"
#include "platform/WinApi.h"
#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SingleInstance.h"

namespace {
bool g_bHeadless = false;
}  // namespace

bool CSimulatorClient::IsSimulatorPresent()
{
    return CSingleInstance::Query(kSimulatorInstanceName, 200) != CSingleInstance::STATE_NONE ||
           CSingleInstance::IsHeld(kSimulatorInstanceName);
}

std::string CSimulatorClient::FindSimulatorExecutable(const std::string& dir)
{
    return FindSiblingProgramFrom(dir, ProgramFileName(kSimulatorExecutable));
}

void CSimulatorClient::SetStartHeadless(bool headless) { g_bHeadless = headless; }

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
    std::wstring command = L"\"" + exe + L"\" " + (g_bHeadless ? L"--headless" : L"--minimised");
    if (watched)
        command += L" --wizard-pipe " + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | (g_bHeadless ? CREATE_NO_WINDOW : 0), nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
}

bool CSimulatorClient::StartSimulatorMinimised(std::string* problem)
{
    return StartSimulatorFrom(ExecutableDir(), problem);
}

bool CSimulatorClient::StartSimulatorFrom(const std::string& dir, std::string* problem)
{
    if (problem)
        problem->clear();
    std::string path = FindSimulatorExecutable(dir);
    if (path.empty())
        return false;
    if (std::string why = SimulatorFileProblem(path); !why.empty()) {
        if (problem)
            *problem = why;
        return false;
    }
    return Spawn(path, true) >= 0;
}

bool CSimulatorClient::SendSimulatorMessage(unsigned long wParam)
{
    return CSingleInstance::Post(kSimulatorInstanceName, wParam, 0);
}
