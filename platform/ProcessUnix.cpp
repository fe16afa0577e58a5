/*
 * Finds the program's own path, builds per-user object names and picks the folder those objects
 * live in. ExecutableDir cuts down what ExecutablePath returns. UserRuntimeDir tries the session's
 * runtime folder first and the home folder second, and takes a folder only when
 * PrivateFolderProblem has nothing to say against it.
 */
#include "platform/Process.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no closing zero, so the length has to come from n.
    return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDir()
{
    std::string p = ExecutablePath();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

unsigned ProcessId() { return static_cast<unsigned>(getpid()); }

std::string UserObjectName(const std::string& name)
{
    std::string out = "vorlane." + std::to_string(getuid());
    const char* ns = std::getenv("VORLANE_IPC_NAMESPACE");
    // With user id 1000, namespace "t1" and name "lock/a" the result is "vorlane.1000.t1.lock_a".
    std::string raw = (ns && *ns) ? std::string(ns) + "." + name : name;
    out += ".";
    for (char c : raw) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        out += ok ? c : '_';
    }
    return out;
}

namespace {

// `dir` made (0700) when missing, then used only when private to us.
bool PrivateDir(const std::string& dir)
{
    // A folder that already exists is no failure, but it may be anyone's, so it goes through the
    // same check as a new one.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return PrivateFolderProblem(dir).empty();
}

}  // namespace

std::string UserRuntimeDir()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/' && PrivateFolderProblem(xdg).empty()) {
        std::string dir = std::string(xdg) + "/vorlane";
        if (PrivateDir(dir))
            return dir;
    }
    // Reached also when the runtime folder is fine but its vorlane subfolder cannot be made or
    // fails the check. The home is looked at with stat, so one reached through a symbolic link is
    // accepted.
    const std::string home = UserHomeDir();
    struct stat st;
    // A home of ours; never one everybody may write to (a /tmp stand-in).
    if (home.empty() || stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & S_IWOTH))
        return std::string();
    const std::string dir = home + "/.vorlane-runtime";
    return PrivateDir(dir) ? dir : std::string();
}
