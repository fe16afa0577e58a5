#pragma once
// What station tests look at in /proc: a file's text, and the processes a
// run left behind (found by an entry of their environment).
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Processes whose environment holds `entry` (ours excepted): what a run left behind.
inline std::vector<pid_t> ProcessesWith(const std::string& entry)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* d = proc ? readdir(proc) : nullptr) {
        pid_t pid = static_cast<pid_t>(std::atoi(d->d_name));
        if (pid <= 0 || pid == getpid())
            continue;
        std::string env = ReadFile("/proc/" + std::string(d->d_name) + "/environ");
        std::string needle = std::string(1, '\0') + entry + std::string(1, '\0');
        if (("\0" + env).find(needle) != std::string::npos || env.rfind(entry + '\0', 0) == 0)
            found.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return found;
}
