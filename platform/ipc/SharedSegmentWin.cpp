/*
 * Shares a block of memory between processes under a name. The Open() that creates the mapping
 * runs the caller's init and then marks the header ready; an Open() that finds it there waits for
 * that mark and checks the size before using the data. A failed Open() releases what it took and
 * leaves an errno value in m_nError. After success the handle stays in m_hLock, keeping the
 * mapping alive until Close().
 */
#include "platform/ipc/SharedSegment.h"

#include "platform/Process.h"
#include "platform/ipc/UserSecurityWin.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

// A paging-file-backed named file mapping in the session's Local namespace, admitting the user alone. The system removes it with its last
// handle, so nothing of a crashed user is ever found under the name: "the
// mapping existed already" is the system's own word (ERROR_ALREADY_EXISTS).

namespace {

constexpr uint32_t kReady = 0x59444552u;  // published last, after set-up
// The data starts at this fixed offset: a request for 100 bytes needs 164 and gets the address 64
// bytes in.
constexpr size_t kHeaderSize = 64;

struct SegmentHeader {
    std::atomic<uint32_t> state;
    uint32_t reserved;
    uint64_t size;  // usable bytes the creator made
};
static_assert(sizeof(SegmentHeader) <= kHeaderSize);

HANDLE ToHandle(int h) { return LongToHandle(h); }

}  // namespace

namespace {
std::string ObjectName(const std::string& name) { return UserObjectName("MMF_" + name); }
}  // namespace

// One mapping is all there is here, so the block, lock and guard names are the same.
std::string CSharedSegment::BlockPath(const std::string& name) { return ObjectName(name); }

std::string CSharedSegment::LockPath(const std::string& name) { return ObjectName(name); }

std::string CSharedSegment::GuardPath(const std::string& name) { return ObjectName(name); }

CSharedSegment::~CSharedSegment() { Close(); }

bool CSharedSegment::Fail(int error)
{
    m_nError = error;
    return false;
}

void CSharedSegment::Unmap()
{
    if (m_pMap)
        UnmapViewOfFile(m_pMap);
    m_pMap = nullptr;
    m_pData = nullptr;
    m_nMapSize = 0;
    m_nSize = 0;
}

CSharedSegment::OpenResult CSharedSegment::Open(const std::string& name, size_t size,
                                                const std::function<void(void*)>& init)
{
    Close();
    m_strBase = ObjectName(name);
    m_bCreated = false;
    m_nError = 0;
    if (size > (size_t(1) << 40)) {
        m_nError = EINVAL;
        return OPEN_FAILED;
    }
    CUserOnlySecurity security;
    if (!security.Attributes()) {
        m_nError = EACCES;
        return OPEN_FAILED;
    }
    const uint64_t mapSize = kHeaderSize + size;
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE,
                                  static_cast<DWORD>(mapSize >> 32), static_cast<DWORD>(mapSize),
                                  Widen(ObjectName(name)).c_str());
    const DWORD created = GetLastError() != ERROR_ALREADY_EXISTS;
    if (!h) {
        m_nError = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return OPEN_FAILED;
    }
    void* map = MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    MEMORY_BASIC_INFORMATION info = {};
    // The region size is rounded up to whole pages, so with 4096-byte pages a request for 200
    // bytes passes here against a mapping made for 100; the exact size in the header refuses it
    // below.
    if (!map || !VirtualQuery(map, &info, sizeof info) || info.RegionSize < mapSize) {
        if (map)
            UnmapViewOfFile(map);
        CloseHandle(h);
        m_nError = map ? EINVAL : ENOMEM;  // an existing one smaller than asked for
        return OPEN_FAILED;
    }
    auto* header = static_cast<SegmentHeader*>(map);
    if (created) {
        if (init)
            init(static_cast<char*>(map) + kHeaderSize);
        // Size and init's data must be written before the release store: whoever reads kReady with
        // acquire relies on both.
        header->size = size;
        header->state.store(kReady, std::memory_order_release);
    } else {
        // Its creator may still be setting it up.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // New paging-file memory is zero, so kReady can't be seen here before the creator stores
        // it.
        while (header->state.load(std::memory_order_acquire) != kReady && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (header->state.load(std::memory_order_acquire) != kReady || header->size < size) {
            UnmapViewOfFile(map);
            CloseHandle(h);
            m_nError = EPROTO;
            return OPEN_FAILED;
        }
    }
    m_pMap = map;
    m_nMapSize = static_cast<size_t>(mapSize);
    m_pData = static_cast<char*>(map) + kHeaderSize;
    m_nSize = size;
    m_hLock = HandleToLong(h);
    m_bCreated = created != 0;
    return m_bCreated ? OPEN_CREATED : OPEN_EXISTING;
}

void CSharedSegment::Close()
{
    Unmap();
    // Zero and -1 both stand for no handle, so a second Close() closes nothing.
    if (m_hLock != -1 && m_hLock != 0)
        CloseHandle(ToHandle(m_hLock));
    m_hLock = -1;
    m_bCreated = false;
}
