/*
 * Reads the one-line stat file of a process and picks fields by their place after the name's
 * closing parenthesis. Both lookups take an empty line as a process that is gone, since one can
 * end at any moment during a scan.
 */
#include "ProcScan.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>

namespace {

// The line of /proc/PID/stat; empty when the process is gone.
std::string StatLine(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

char ProcState(pid_t pid)
{
    const std::string line = StatLine(pid);
    const size_t close = line.rfind(')');  // the name may hold blanks and parentheses
    // For "812 (a) b) S 1" the last parenthesis is found, and the state S stands two characters
    // after it.
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

pid_t ChildSimulator(pid_t parent)
{
    DIR* d = opendir("/proc");
    if (!d)
        return 0;
    pid_t found = 0;
    while (dirent* e = readdir(d)) {
        // Entries that are not processes, such as "self", give 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string line = StatLine(pid);
        const size_t close = line.rfind(')');
        int ppid = 0;
        char state = 0;
        // The parent's id follows the state letter. The scan runs to the end, so with several
        // matches the last one listed is returned.
        if (close != std::string::npos && line.find("(QylSim)") != std::string::npos &&
            std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
            found = pid;
    }
    closedir(d);
    return found;
}
