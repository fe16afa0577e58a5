#include "platform/ipc/SimulatorClient.h"

#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"
#include "platform/Process.h"
#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SingleInstance.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Owned by root or by us, and no one else may write it.
std::string Unsafe(const std::string& path, bool wantFile)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return path + " cannot be examined";
    if (wantFile && !S_ISREG(st.st_mode))
        return path + " is not a regular file";
    if (!wantFile && !S_ISDIR(st.st_mode))
        return path + " is not a folder";
    if (st.st_uid != 0 && st.st_uid != getuid())
        return path + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return path + " can be written by other users";
    return std::string();
}

// Write ends of the pipes handed to simulators we started: kept open for as
// long as this process lives, never inherited by any other program.
std::mutex g_keptMutex;
std::vector<int> g_keptPipes;

}  // namespace

std::string CSimulatorClient::SimulatorFileProblem(const std::string& path)
{
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return path + " cannot be examined";
    for (const std::string& folder : {FolderOf(path), FolderOf(real)}) {
        if (std::string why = Unsafe(folder, false); !why.empty())
            return why;
        // Whoever may rename a folder above could put another program there.
        if (std::string why = ParentFoldersProblem(folder); !why.empty())
            return why;
    }
    return Unsafe(real, true);
}

long CSimulatorClient::Spawn(const std::string& path, bool watched)
{
    constexpr int kChildPipeFd = 3;
    int ends[2] = {-1, -1};
    if (watched) {
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        // Away from 3, so that the dup below really makes an inheritable copy.
        if (ends[0] <= kChildPipeFd) {
            const int moved = fcntl(ends[0], F_DUPFD_CLOEXEC, kChildPipeFd + 1);
            close(ends[0]);
            ends[0] = moved;
        }
        if (ends[0] < 0) {
            close(ends[1]);
            return -1;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Only stdout and stderr (and the watch pipe) are passed on: a port,
    // lock or socket of ours left open in the simulator would outlive us there.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (watched)
        posix_spawn_file_actions_adddup2(&actions, ends[0], kChildPipeFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, watched ? kChildPipeFd + 1 : 3);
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

    const std::string fd = std::to_string(kChildPipeFd);
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(StartsHeadless() ? "--headless" : "--minimised")};
    if (watched) {
        argv.push_back(const_cast<char*>("--wizard-pipe"));
        argv.push_back(const_cast<char*>(fd.c_str()));
    }
    for (const std::string& a : StartArguments())
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (watched) {
        close(ends[0]);
        if (rc == 0) {
            std::lock_guard<std::mutex> lock(g_keptMutex);
            g_keptPipes.push_back(ends[1]);
        } else {
            close(ends[1]);
        }
    }
    return rc == 0 ? pid : -1;
}

void CSimulatorClient::LetGo(long id)
{
    const pid_t pid = static_cast<pid_t>(id);
    // Reap it whenever it ends, so it leaves no zombie behind.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
