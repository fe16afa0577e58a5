/*
 * Creates, reads and removes the lock files by which serial programs keep off each other's
 * devices. AcquireUucpLock reads the present owner, gives way to a live one, removes a stale file
 * and then publishes its own pid by linking a finished temp file to the lock name. UucpLockPath
 * supplies that name, and ReleaseUucpLock deletes the file only while it names this process. The
 * lock is advisory: it binds only programs that look for the same file.
 */
#include "transport/UucpLock.h"

#include "platform/Format.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock without a readable pid may be one another program is still
// writing (not everybody links); only an old one counts as abandoned.
constexpr time_t kUnreadableLockAge = 10;  // s

// Together with the pid it gives each attempt its own temp name, also across threads of this
// process.
std::atomic<unsigned> g_tempCounter{0};

// Parses "%10d\n" (leading blanks, trailing newline); false when the text is
// anything else.
bool ParseAsciiPid(const char* text, size_t length, int* pid)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    size_t start = i;
    long value = 0;
    while (i < length && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return false;
        ++i;
    }
    if (i == start)
        return false;
    while (i < length && (text[i] == '\n' || text[i] == '\r' || text[i] == ' '))
        ++i;
    // Whatever follows the trailing blanks spoils the match: "      1234\n" gives 1234, "1234 abc"
    // is rejected.
    if (i != length)
        return false;
    *pid = static_cast<int>(value);
    return true;
}

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        // A signal before any byte was written is no failure. A partial write is continued from
        // the first byte not taken.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// An unreadable lock that has sat there long enough is abandoned.
bool IsOldUnreadableLock(const std::string& lockPath)
{
    struct stat st;
    // lstat looks at the entry itself, not at a link's target. A file that has vanished meanwhile
    // counts as old, so the caller goes on to take the lock.
    if (lstat(lockPath.c_str(), &st) != 0)
        return true;
    return time(nullptr) - st.st_mtime > kUnreadableLockAge;
}

}  // namespace

std::string UucpLockDir()
{
    const char* dir = std::getenv("VORLANE_LOCK_DIR");
    if (dir && *dir)
        return dir;
    return "/var/lock";
}

std::string UucpLockPath(const std::string& dir, const std::string& device)
{
    char real[PATH_MAX];
    std::string canonical = realpath(device.c_str(), real) ? std::string(real) : device;
    size_t slash = canonical.rfind('/');
    std::string base = slash == std::string::npos ? canonical : canonical.substr(slash + 1);
    // A path ending in a slash has no basename. The empty result makes AcquireUucpLock report no
    // lock and ReleaseUucpLock do nothing.
    if (base.empty())
        return std::string();
    return dir + "/LCK.." + base;
}

int ReadUucpLockPid(const std::string& lockPath)
{
    int fd;
    do {
        // O_NOFOLLOW refuses a symbolic link under the lock name, and O_NONBLOCK keeps the open
        // from hanging on a FIFO.
        fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    // Only a missing file gives -1. Other failures give 0, because a lock that cannot be read must
    // not pass for a free port.
    if (fd < 0)
        return errno == ENOENT ? -1 : 0;
    char buf[64];
    size_t length = 0;
    for (;;) {
        ssize_t n = read(fd, buf + length, sizeof(buf) - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<size_t>(n);
        if (length == sizeof(buf))
            break;
    }
    close(fd);
    int pid = 0;
    if (ParseAsciiPid(buf, length, &pid))
        return pid;
    // Text is tried first because "123\n" is four bytes long too. Other content of that length is
    // read as an integer in this machine's byte order.
    if (length == 4) {
        int32_t binary;
        std::memcpy(&binary, buf, 4);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

bool IsProcessAlive(int pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests the pid; EPERM means the process exists but may not
    // be signalled by us.
    return kill(pid, 0) == 0 || errno == EPERM;
}

UucpLockResult AcquireUucpLock(const std::string& lockPath, int* ownerPid)
{
    if (ownerPid)
        *ownerPid = 0;
    if (lockPath.empty())
        return UUCP_NO_LOCK;
    size_t slash = lockPath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : lockPath.substr(0, slash);
    const int self = static_cast<int>(getpid());

    // A few rounds: each lost race to another program starts over.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int pid = ReadUucpLockPid(lockPath);
        // Our own pid counts as a live owner too, so a second acquire of the same lock reports it
        // in use.
        if (pid > 0 && IsProcessAlive(pid)) {
            if (ownerPid)
                *ownerPid = pid;
            return UUCP_IN_USE;
        }
        // The owner may be about to write its pid, so the port counts as taken and *ownerPid stays
        // 0.
        if (pid == 0 && !IsOldUnreadableLock(lockPath))
            return UUCP_IN_USE;
        if (pid >= 0)
            unlink(lockPath.c_str());  // its owner is gone

        std::string temp = Format("%s/LTMP.%d.%u", dir.c_str(), self, g_tempCounter.fetch_add(1));
        int fd;
        do {
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return UUCP_NO_LOCK;
        fchmod(fd, 0644);  // readable by every program that checks it, whatever our umask
        std::string text = Format("%10d\n", self);
        bool written = WriteAll(fd, text.data(), text.size());
        // close can report a write error that write did not, so its result is checked before the
        // file is published.
        if (close(fd) != 0)
            written = false;
        if (!written) {
            unlink(temp.c_str());
            return UUCP_NO_LOCK;
        }
        int r = link(temp.c_str(), lockPath.c_str());
        // Saved at once because the unlink below may change errno.
        int err = errno;
        unlink(temp.c_str());
        if (r == 0)
            return UUCP_LOCKED;
        // EEXIST means another program took the name first, and the next round reads its pid.
        // Other errors, such as a file system without hard links, would not go away by trying
        // again.
        if (err != EEXIST)
            return UUCP_NO_LOCK;
    }
    return UUCP_IN_USE;
}

void ReleaseUucpLock(const std::string& lockPath)
{
    if (!lockPath.empty() && ReadUucpLockPid(lockPath) == static_cast<int>(getpid()))
        unlink(lockPath.c_str());
}
