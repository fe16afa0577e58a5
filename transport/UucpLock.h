#pragma once
// UUCP lock files, as other serial programs (minicom, picocom, cu, lockdev)
// keep them: <dir>/LCK..<device basename> holding the owner's pid in HDB form
// ("%10d\n"); some old writers store the pid as 4 binary bytes instead.
#include <string>

// The lock folder: $VORLANE_LOCK_DIR when set, else /var/lock.
std::string UucpLockDir();
// <dir>/LCK..<basename of the device after following its links>; a
// /dev/serial/by-id name locks the node the other programs open.
std::string UucpLockPath(const std::string& dir, const std::string& device);

// The pid a lock file names: >0 a pid, 0 the file exists but names none
// (empty, garbled), -1 no such file.
int ReadUucpLockPid(const std::string& lockPath);
// A process with that pid exists (also one of another user).
bool IsProcessAlive(int pid);

enum UucpLockResult {
    UUCP_LOCKED,     // the lock file is ours now
    UUCP_IN_USE,     // a live owner holds it (pid in *ownerPid, 0 if unknown)
    UUCP_NO_LOCK,    // the folder is missing or not writable: go on without
};
// Takes the lock for `device`: a live owner's lock is respected, a dead
// owner's removed. The new file appears atomically (temp file + link), so
// no reader ever sees it half written.
UucpLockResult AcquireUucpLock(const std::string& lockPath, int* ownerPid);
// Removes the lock file if it still names this process.
void ReleaseUucpLock(const std::string& lockPath);
