#include "platform/Process.h"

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
    std::string raw = (ns && *ns) ? std::string(ns) + "." + name : name;
    out += ".";
    for (char c : raw) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        out += ok ? c : '_';
    }
    return out;
}

std::string UserRuntimeDir()
{
    std::string dir;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (xdg && *xdg == '/' && stat(xdg, &st) == 0 && st.st_uid == getuid())
        dir = std::string(xdg) + "/vorlane";
    else
        dir = "/tmp/vorlane-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return dir;
    // Refuse a folder someone else made for us.
    if (lstat(dir.c_str(), &st) == 0 && (st.st_uid != getuid() || !S_ISDIR(st.st_mode)))
        return std::string();
    chmod(dir.c_str(), 0700);
    return dir;
}
