#include "platform/ipc/SimulatorClient.h"

#include "platform/InstallLayout.h"
#include "platform/Process.h"
#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SingleInstance.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

bool CSimulatorClient::IsSimulatorPresent()
{
    // The socket answers first; the lock also covers a simulator that is
    // still starting and not listening yet.
    return CSingleInstance::Query(kSimulatorInstanceName, 200) != CSingleInstance::STATE_NONE ||
           CSingleInstance::IsHeld(kSimulatorInstanceName);
}

std::string CSimulatorClient::FindSimulatorExecutable(const std::string& dir)
{
    return FindSiblingProgramFrom(dir, kSimulatorExecutable);
}

long CSimulatorClient::Spawn(const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Only stdout and stderr are passed on: a port, lock or socket of ours
    // left open in the simulator would outlive us there.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own session: a terminal's Ctrl+C or hang-up for us is not for it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--minimised"), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

bool CSimulatorClient::StartSimulatorMinimised()
{
    std::string path = FindSimulatorExecutable(ExecutableDir());
    if (path.empty())
        return false;
    pid_t pid = Spawn(path);
    if (pid < 0)
        return false;
    // Reap it whenever it ends, so it leaves no zombie behind.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool CSimulatorClient::SendSimulatorMessage(unsigned long wParam)
{
    return CSingleInstance::Post(kSimulatorInstanceName, wParam, 0);
}
