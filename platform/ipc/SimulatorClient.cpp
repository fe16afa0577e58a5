#include "platform/ipc/SimulatorClient.h"

#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"
#include "platform/Process.h"
#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SingleInstance.h"

namespace {
bool g_bHeadless = false;
std::vector<std::string> g_startArguments;
}  // namespace

void CSimulatorClient::SetStartHeadless(bool headless) { g_bHeadless = headless; }

void CSimulatorClient::SetStartArguments(const std::vector<std::string>& args) { g_startArguments = args; }

const std::vector<std::string>& CSimulatorClient::StartArguments() { return g_startArguments; }

bool CSimulatorClient::StartsHeadless() { return g_bHeadless; }

bool CSimulatorClient::IsSimulatorPresent()
{
    // The presence channel answers first; the lock also covers a simulator
    // that is still starting and not listening yet.
    return CSingleInstance::Query(kSimulatorInstanceName, 200) != CSingleInstance::STATE_NONE ||
           CSingleInstance::IsHeld(kSimulatorInstanceName);
}

std::string CSimulatorClient::FindSimulatorExecutable(const std::string& dir)
{
    return FindSiblingProgramFrom(dir, ProgramFileName(kSimulatorExecutable));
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
    // Only a file that fails this check fills `problem`; a missing program or a failed spawn
    // returns false with it empty.
    if (std::string why = SimulatorFileProblem(path); !why.empty()) {
        if (problem)
            *problem = why;
        return false;
    }
    const long pid = Spawn(path, true);
    if (pid < 0)
        return false;
    LetGo(pid);
    return true;
}

bool CSimulatorClient::SendSimulatorMessage(unsigned long wParam)
{
    return CSingleInstance::Post(kSimulatorInstanceName, wParam, 0);
}
