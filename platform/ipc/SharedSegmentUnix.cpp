#include "platform/ipc/SharedSegment.h"

#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kReady = 0x59444552u;  // published last; see the class comment
constexpr size_t kHeaderSize = 64;        // keeps the usable bytes cache-line aligned

struct SegmentHeader {
    std::atomic<uint32_t> state;
    uint32_t reserved;
    uint64_t size;  // usable bytes the creator made
};
static_assert(sizeof(SegmentHeader) <= kHeaderSize);

bool IsPrivateToUs(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600;
}

// Opens (creating it 0600) the lock file `path` and takes the flock `op`.
// A file removed or replaced by a last user while we waited for the lock is
// no lock at all, so then we start again on the new one.
int OpenLocked(const std::string& path, int op, int* error)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = errno;
            return -1;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            *error = EACCES;
            close(fd);
            return -1;
        }
        if ((st.st_mode & 07777) != 0600)
            fchmod(fd, 0600);
        int rc;
        while ((rc = flock(fd, op)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            *error = errno;
            close(fd);
            return -1;
        }
        struct stat now;
        if (stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            return fd;
        close(fd);
    }
    *error = EAGAIN;
    return -1;
}

int Flock(int fd, int op)
{
    int rc;
    while ((rc = flock(fd, op)) != 0 && errno == EINTR) {
    }
    return rc;
}

}  // namespace

std::string CSharedSegment::BlockPath(const std::string& name)
{
    return UserRuntimeDir() + "/" + UserObjectName(name) + ".block";
}

std::string CSharedSegment::LockPath(const std::string& name)
{
    return UserRuntimeDir() + "/" + UserObjectName(name) + ".lock";
}

std::string CSharedSegment::GuardPath(const std::string& name)
{
    return UserRuntimeDir() + "/" + UserObjectName(name) + ".guard";
}

CSharedSegment::~CSharedSegment() { Close(); }

bool CSharedSegment::Fail(int error)
{
    m_nError = error;
    return false;
}

void CSharedSegment::Unmap()
{
    if (m_pMap)
        munmap(m_pMap, m_nMapSize);
    m_pMap = nullptr;
    m_pData = nullptr;
    m_nMapSize = 0;
    m_nSize = 0;
}

CSharedSegment::OpenResult CSharedSegment::Open(const std::string& name, size_t size,
                                                const std::function<void(void*)>& init)
{
    Close();
    m_bCreated = false;
    m_nError = 0;
    // The folder is fixed at open: Close works in the world it opened in.
    const std::string dir = UserRuntimeDir();
    if (dir.empty()) {
        m_nError = EACCES;
        return OPEN_FAILED;
    }
    m_strBase = dir + "/" + UserObjectName(name);
    if (size > SIZE_MAX - kHeaderSize) {
        m_nError = EINVAL;
        return OPEN_FAILED;
    }

    int error = 0;
    const int guard = OpenLocked(m_strBase + ".guard", LOCK_EX, &error);
    if (guard < 0) {
        m_nError = error;
        return OPEN_FAILED;
    }
    // Nobody adds or removes the lock file while we hold the guard.
    m_hLock = OpenLocked(m_strBase + ".lock", LOCK_SH | LOCK_NB, &error);
    if (m_hLock < 0) {
        m_nError = error;
        close(guard);
        return OPEN_FAILED;
    }
    // Alone when no other description holds it shared. A failed conversion
    // may drop our shared lock (flock converts by unlock + lock), so take it
    // again.
    const bool alone = Flock(m_hLock, LOCK_EX | LOCK_NB) == 0;
    if (!alone)
        Flock(m_hLock, LOCK_SH);

    const std::string block = m_strBase + ".block";
    const size_t mapSize = kHeaderSize + size;
    bool ok = false;
    int fd = -1;
    if (alone) {
        // Whatever is left under the name was left by a crash.
        unlink(block.c_str());
        fd = open(block.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st;
        if (fd < 0)
            Fail(errno);
        else if (fchmod(fd, 0600) != 0 || fstat(fd, &st) != 0 || !IsPrivateToUs(st))
            Fail(EACCES);
        else if (ftruncate(fd, static_cast<off_t>(mapSize)) != 0)
            Fail(errno);
        else if (int rc = posix_fallocate(fd, 0, static_cast<off_t>(mapSize)); rc != 0 && rc != EOPNOTSUPP && rc != EINVAL)
            Fail(rc);  // a full disk now, not SIGBUS on first touch of a page later
        else {
            void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED)
                Fail(errno);
            else {
                m_pMap = map;
                m_nMapSize = mapSize;
                m_pData = static_cast<char*>(map) + kHeaderSize;
                m_nSize = size;
                if (init)
                    init(m_pData);
                auto* header = static_cast<SegmentHeader*>(map);
                header->size = size;
                header->state.store(kReady, std::memory_order_release);
                m_bCreated = true;
                ok = true;
            }
        }
        if (!ok && fd >= 0)
            unlink(block.c_str());
        Flock(m_hLock, LOCK_SH);
    } else {
        fd = open(block.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fd < 0)
            Fail(errno);
        else if (fstat(fd, &st) != 0 || !IsPrivateToUs(st))
            Fail(EACCES);  // someone else's object, or one others may read
        else if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) < mapSize)
            Fail(EINVAL);  // smaller than asked for
        else {
            void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED)
                Fail(errno);
            else {
                auto* header = static_cast<SegmentHeader*>(map);
                if (header->state.load(std::memory_order_acquire) != kReady || header->size < size) {
                    munmap(map, mapSize);
                    Fail(EPROTO);
                } else {
                    m_pMap = map;
                    m_nMapSize = mapSize;
                    m_pData = static_cast<char*>(map) + kHeaderSize;
                    m_nSize = size;
                    ok = true;
                }
            }
        }
    }
    if (fd >= 0)
        close(fd);  // the mapping keeps the object
    if (!ok) {
        // Leave as if never opened; a last user still cleans up.
        if (Flock(m_hLock, LOCK_EX | LOCK_NB) == 0) {
            unlink(block.c_str());
            unlink((m_strBase + ".lock").c_str());
            unlink((m_strBase + ".guard").c_str());
        }
        close(m_hLock);
        m_hLock = -1;
        close(guard);
        return OPEN_FAILED;
    }
    close(guard);
    return m_bCreated ? OPEN_CREATED : OPEN_EXISTING;
}

void CSharedSegment::Close()
{
    if (!m_pMap && m_hLock < 0)
        return;
    int error = 0;
    const int guard = OpenLocked(m_strBase + ".guard", LOCK_EX, &error);
    Unmap();
    if (m_hLock >= 0) {
        if (guard >= 0 && Flock(m_hLock, LOCK_EX | LOCK_NB) == 0) {
            unlink((m_strBase + ".block").c_str());
            unlink((m_strBase + ".lock").c_str());
            unlink((m_strBase + ".guard").c_str());
        }
        close(m_hLock);
        m_hLock = -1;
    }
    if (guard >= 0)
        close(guard);
    m_bCreated = false;
}
