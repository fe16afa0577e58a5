#pragma once
// One plain sentence that names the fix when a COM device did not open:
// missing group membership, ModemManager or brltty in the way, another
// program holding the port, or no device at all. Everything the advice
// depends on can be handed in, so it can be checked on a made-up system.
#include <optional>
#include <string>
#include <vector>

struct SerialOpenResult {
    std::string strDevice;  // the path COM<n> opens; empty when none is known
    int nStatus = 0;        // port status of the open
    int nSysError = 0;      // errno behind it
    int nOwnerPid = 0;      // pid from the device's lock file, when the driver read one
};

struct SerialHintInputs {
    std::string strProcRoot = "/proc";  // the process table
    std::string strLockDir;             // UUCP lock folder; empty: the driver's
    // Group names this process runs with; unset: getgroups() and the
    // effective group.
    std::optional<std::vector<std::string>> groups;
    // The group that owns the device; unset: from the device file.
    std::optional<std::string> deviceGroup;
    int nSelfPid = 0;  // our own pid (its open files are not "another program"); 0: getpid()
};

// What to do when no COM port opens at all, in the system's own terms.
std::string NoPortAdvice();

// Empty when the open succeeded or nothing useful can be said.
std::string SerialHint(const SerialOpenResult& result, const SerialHintInputs& inputs = SerialHintInputs());

// A program that has `device` open: "name (pid)" pairs from
// <proc>/<pid>/fd links, our own pid left out.
struct SerialHolder {
    int nPid;
    std::string strName;
};
std::vector<SerialHolder> FindDeviceHolders(const std::string& device, const std::string& procRoot, int selfPid);
// The pid of a running process named `name` (from <proc>/<pid>/comm), 0 if none.
int FindProcess(const std::string& name, const std::string& procRoot);
