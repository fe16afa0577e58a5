/*
 * Turns the status and errno of a failed port open into one sentence of advice, using the process
 * table, the lock file and group membership as evidence. SerialHint picks the branch: no
 * permission, port in use, or device missing. The in-use branch looks for a process with the
 * device open, then for a lock owner, then for a running ModemManager, and words the result
 * through HolderHint. Values set in SerialHintInputs replace what would otherwise be asked of the
 * system.
 */
#include "transport/SerialHints.h"

#include "platform/Format.h"
#include "transport/CommPort.h"
#include "transport/UucpLock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps only entries that are a positive number to the last character, so "self" or "12a" is
// skipped. The result is sorted because readdir promises no order, which makes callers that take
// the first match settle on the lowest pid. An unreadable folder gives an empty list.
std::vector<int> ProcessIds(const std::string& procRoot)
{
    std::vector<int> pids;
    DIR* dp = opendir(procRoot.c_str());
    if (!dp)
        return pids;
    while (struct dirent* e = readdir(dp)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && pid > 0 && pid <= INT_MAX)
            pids.push_back(static_cast<int>(pid));
    }
    closedir(dp);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The process may end between the listing and this read; the name is then empty, and HolderHint
// falls back to the pid.
std::string ProcessName(const std::string& procRoot, int pid)
{
    std::ifstream comm(procRoot + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A path that cannot be resolved comes back unchanged, so it can still be compared as text.
std::string Canonical(const std::string& path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

std::vector<std::string> ProcessGroups()
{
    std::vector<std::string> names;
    // The first call only counts the groups and the second fills the list. If either fails, the
    // list shrinks to nothing and just the effective group remains.
    int n = getgroups(0, nullptr);
    std::vector<gid_t> gids(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0)
        n = getgroups(n, gids.data());
    gids.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // POSIX leaves open whether getgroups reports the effective group, so it is added here; a
    // duplicate does no harm to the membership search.
    gids.push_back(getegid());
    for (gid_t gid : gids)
        if (const struct group* g = getgrgid(gid))
            names.push_back(g->gr_name);
    return names;
}

std::string FileGroup(const std::string& device)
{
    struct stat st;
    if (stat(device.c_str(), &st) != 0)
        return std::string();
    if (const struct group* g = getgrgid(st.st_gid))
        return g->gr_name;
    return std::string();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Advice for a program that has the port, by what it is.
std::string HolderHint(const std::string& name, int pid, const std::string& device, const char* how)
{
    // Neither named service's sentence prints the pid, which lets InUseHint pass 0 when it knows
    // only that ModemManager runs. The parameter how is the verb phrase of the sentence, such as
    // "holds".
    if (name == "ModemManager")
        return Format("ModemManager %s %s: stop it with sudo systemctl stop ModemManager, then try again.", how,
                      device.c_str());
    if (name == "brltty")
        return Format("The Braille display service brltty %s %s: stop it with sudo systemctl stop brltty, "
                      "then try again.",
                      how, device.c_str());
    if (name.empty())
        return Format("Close the program with process id %d, which %s %s, then try again.", pid, how,
                      device.c_str());
    return Format("Close %s (process %d), which %s %s, then try again.", name.c_str(), pid, how, device.c_str());
}

std::string PermissionHint(const SerialOpenResult& r, const SerialHintInputs& in)
{
    std::string group = in.deviceGroup ? *in.deviceGroup : FileGroup(r.strDevice);
    std::vector<std::string> groups = in.groups ? *in.groups : ProcessGroups();
    bool member = std::find(groups.begin(), groups.end(), group) != groups.end();
    // Joining a group helps only if that group is known, is not root and is not already held. With
    // a device of group dialout and a process in users alone, the advice is to join dialout; a
    // process already in dialout is sent to the administrator, as the group is not what blocks it.
    if (group.empty() || group == "root" || member)
        return Format("Ask your administrator for read and write access to %s.", r.strDevice.c_str());
    return Format("Add yourself to the group %s: sudo usermod -aG %s $USER, then log in again.", group.c_str(),
                  group.c_str());
}

// Evidence is tried from strongest to weakest: an open file descriptor, then a lock file's pid,
// then a mere running process. The wording weakens with it, from "holds" through "has locked" to
// "may be probing".
std::string InUseHint(const SerialOpenResult& r, const SerialHintInputs& in, int self)
{
    std::vector<SerialHolder> holders = FindDeviceHolders(r.strDevice, in.strProcRoot, self);
    if (!holders.empty())
        return HolderHint(holders.front().strName, holders.front().nPid, r.strDevice, "holds");

    int owner = r.nOwnerPid;
    // The lock file is read only when the open reported no owner. A result of 0 or -1 names
    // nobody, and our own pid is not another program, so owner stays unset in those cases.
    if (owner <= 0) {
        std::string dir = in.strLockDir.empty() ? UucpLockDir() : in.strLockDir;
        int pid = ReadUucpLockPid(UucpLockPath(dir, r.strDevice));
        if (pid > 0 && pid != self)
            owner = pid;
    }
    if (owner > 0)
        return HolderHint(ProcessName(in.strProcRoot, owner), owner, r.strDevice, "has locked");

    // Another user's files are hidden from us; a prober running is the likely cause.
    if (FindProcess("ModemManager", in.strProcRoot))
        return HolderHint("ModemManager", 0, r.strDevice, "may be probing");
    return Format("Another program holds %s: close it, then try again.", r.strDevice.c_str());
}

std::string MissingHint(const SerialOpenResult& r, const SerialHintInputs& in)
{
    // brltty claims some USB serial adapters as Braille displays, and their
    // device then disappears.
    if (FindProcess("brltty", in.strProcRoot))
        return "The Braille display service brltty may have taken the USB serial adapter: remove it with sudo "
               "apt remove brltty, then plug the adapter in again.";
    if (r.strDevice.empty())
        return "No serial port was found: plug in the serial adapter, then start the Wizard again.";
    return Format("The device %s is missing: plug in the serial adapter, then start the Wizard again.",
                  r.strDevice.c_str());
}

}  // namespace

std::vector<SerialHolder> FindDeviceHolders(const std::string& device, const std::string& procRoot, int selfPid)
{
    std::vector<SerialHolder> holders;
    if (device.empty())
        return holders;
    // The links under fd show the node that was opened, so a by-id name has to be resolved before
    // it can match /dev/ttyUSB0.
    const std::string canonical = Canonical(device);
    for (int pid : ProcessIds(procRoot)) {
        if (pid == selfPid)
            continue;
        std::string fdDir = procRoot + "/" + std::to_string(pid) + "/fd";
        DIR* dp = opendir(fdDir.c_str());
        if (!dp)
            continue;  // another user's process: not ours to look into
        bool holds = false;
        while (struct dirent* e = readdir(dp)) {
            if (e->d_name[0] == '.')
                continue;
            char target[PATH_MAX];
            ssize_t n = readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
            if (n <= 0)
                continue;
            // readlink writes no terminator, so the string is built from the returned length.
            std::string t(target, static_cast<size_t>(n));
            if (t == canonical || t == device) {
                holds = true;
                // One match is enough; a process that has the device open on several descriptors
                // is listed once.
                break;
            }
        }
        closedir(dp);
        if (holds)
            holders.push_back({pid, ProcessName(procRoot, pid)});
    }
    return holders;
}

// Returning 0 for none is unambiguous, since ProcessIds yields positive pids only.
int FindProcess(const std::string& name, const std::string& procRoot)
{
    for (int pid : ProcessIds(procRoot))
        if (ProcessName(procRoot, pid) == name)
            return pid;
    return 0;
}

std::string SerialHint(const SerialOpenResult& r, const SerialHintInputs& in)
{
    const int self = in.nSelfPid > 0 ? in.nSelfPid : static_cast<int>(getpid());
    switch (r.nStatus) {
    case COMM_IN_USE:
        // The same status covers a refused open and a busy port; errno tells them apart, and
        // looking for a holder would be pointless when access was denied.
        if (r.nSysError == EACCES || r.nSysError == EPERM)
            return PermissionHint(r, in);
        return InUseHint(r, in, self);
    case COMM_NO_8250:
        // ENOTTY on a path that exists means the node is there but is no terminal, so advice to
        // plug in an adapter would mislead. Other cases with this status are treated as a missing
        // device.
        if (r.nSysError == ENOTTY && Exists(r.strDevice))
            return Format("%s is not a serial device: set the adapter's device (such as /dev/ttyUSB0) for this "
                          "port instead.",
                          r.strDevice.c_str());
        return MissingHint(r, in);
    default:
        return std::string();
    }
}

std::string NoPortAdvice()
{
    return "No serial port could be opened. Plug in the serial cable or the USB serial adapter (it shows up as "
           "/dev/ttyUSB0 or /dev/ttyACM0), make sure your user may use it (a member of the group that owns it, "
           "usually dialout: log in again after joining), then start the wizard again.";
}
