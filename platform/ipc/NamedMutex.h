#pragma once
// A per-user named mutex shared by every process that opens the same name:
// recursive for the thread that holds it, and robust, so a lock whose owner
// died while holding it is taken over by the next locker (reported as
// abandoned; what it guarded may be half written).
#include "platform/ipc/SharedSegment.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CNamedMutex {
public:
    enum LockResult { LOCK_FAILED = 0, LOCK_ACQUIRED = 1, LOCK_ABANDONED = 2, LOCK_TIMEOUT = 3 };

    CNamedMutex() = default;
    // Creates or opens the mutex `name`; IsOpen() tells the outcome.
    explicit CNamedMutex(const std::string& name) { Open(name); }
    virtual ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const;
    bool Created() const;

    // Waits up to `ms` clock milliseconds (INFINITE_WAIT: no limit).
    LockResult LockEx(uint32_t ms);
    // 1 when held afterwards (also when taken over from a dead owner), else 0.
    virtual int Lock(uint32_t ms = 0xFFFFFFFFu);
    // 1 when this thread held it through this object; each Lock needs its
    // own Unlock, and an Unlock without a Lock does nothing.
    virtual int Unlock();

private:
    CSharedSegment m_segment;
    void* m_hNative = nullptr;  // the system's own mutex, where it has named ones
    bool m_bNativeCreated = false;
    std::atomic<std::thread::id> m_owner{};  // thread holding it through this object
    unsigned m_nDepth = 0;                    // its holds; touched by the owner only
};
