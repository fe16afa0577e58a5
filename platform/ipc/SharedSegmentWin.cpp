#include "platform/ipc/SharedSegment.h"

#include "platform/Process.h"
#include "platform/ipc/UserSecurityWin.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

// A paging-file-backed named file mapping in the session's Local namespace,
// admitting the user alone, under the name as given: its bytes start at the
// mapping's first byte, so another program that maps the same name (built to
// the same layout, not to this class) sees them where it expects them. The
// system removes it with its last handle, so nothing of a crashed user is
// ever found under the name: "the mapping existed already" is the system's
// own word (ERROR_ALREADY_EXISTS).
//
// Whether its creator has finished setting it up is kept in a second small
// mapping "<name>.state", which our own creators make before the block. A
// block found without that state was made by another program: it is ready
// as it stands.

namespace {

constexpr uint32_t kReady = 0x59444552u;  // published last, after set-up

struct SegmentState {
    std::atomic<uint32_t> state;
    uint32_t reserved;
    uint64_t size;  // usable bytes the creator made
};

HANDLE ToHandle(int h) { return LongToHandle(h); }

std::string ObjectName(const std::string& name) { return UserObjectName(name); }

std::string StateName(const std::string& name) { return UserObjectName(name + ".state"); }

// Creates or opens a mapping of `size` bytes: the handle, `created`.
HANDLE MapNamed(const std::string& object, uint64_t size, CUserOnlySecurity& security, bool& created)
{
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE,
                                  static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), Widen(object).c_str());
    created = h && GetLastError() != ERROR_ALREADY_EXISTS;
    return h;
}

}  // namespace

// One mapping is all there is here, so the block, lock and guard names are the same.
std::string CSharedSegment::BlockPath(const std::string& name) { return ObjectName(name); }

std::string CSharedSegment::LockPath(const std::string& name) { return StateName(name); }

std::string CSharedSegment::GuardPath(const std::string& name) { return StateName(name); }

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
    if (size > (size_t(1) << 40) || size == 0) {
        m_nError = EINVAL;
        return OPEN_FAILED;
    }
    CUserOnlySecurity security;
    if (!security.Attributes()) {
        m_nError = EACCES;
        return OPEN_FAILED;
    }
    bool stateCreated = false, created = false;
    HANDLE hState = MapNamed(StateName(name), sizeof(SegmentState), security, stateCreated);
    HANDLE h = hState ? MapNamed(ObjectName(name), size, security, created) : nullptr;
    void* stateView = hState ? MapViewOfFile(hState, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    void* map = h ? MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    MEMORY_BASIC_INFORMATION info = {};
    auto fail = [&](int error) {
        for (void* v : {stateView, map})
            if (v)
                UnmapViewOfFile(v);
        for (HANDLE x : {hState, h})
            if (x)
                CloseHandle(x);
        m_nError = error;
        return OPEN_FAILED;
    };
    if (!hState || !h)
        return fail(GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO);
    if (!map || !stateView || !VirtualQuery(map, &info, sizeof info) || info.RegionSize < size)
        return fail(map && stateView ? EINVAL : ENOMEM);  // an existing one smaller than asked for
    auto* state = static_cast<SegmentState*>(stateView);
    if (created) {
        if (init)
            init(map);
        state->size = size;
        state->state.store(kReady, std::memory_order_release);
    } else if (!stateCreated) {
        // One of ours made it: it may still be setting it up.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (state->state.load(std::memory_order_acquire) != kReady && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (state->state.load(std::memory_order_acquire) != kReady || state->size < size)
            return fail(EPROTO);
    } else {
        // Another program's block, as it stands; later openers find it ready.
        state->size = info.RegionSize;
        state->state.store(kReady, std::memory_order_release);
    }
    m_pMap = map;
    m_nMapSize = size;
    m_pData = map;
    m_nSize = size;
    m_hLock = HandleToLong(h);
    m_hGuard = HandleToLong(hState);
    m_pGuardView = stateView;
    m_bCreated = created;
    return m_bCreated ? OPEN_CREATED : OPEN_EXISTING;
}

void CSharedSegment::Close()
{
    Unmap();
    if (m_pGuardView)
        UnmapViewOfFile(m_pGuardView);
    m_pGuardView = nullptr;
    for (int* h : {&m_hLock, &m_hGuard}) {
        if (*h != -1 && *h != 0)
            CloseHandle(ToHandle(*h));
        *h = -1;
    }
    m_bCreated = false;
}
