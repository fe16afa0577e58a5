#pragma once
// Recursive lock in place of the framework's critical section: the
// system's own on Windows (CRITICAL_SECTION), std::recursive_mutex on
// Linux. Meets BasicLockable, so std::lock_guard and std::unique_lock work
// with it.
#include <cstddef>

class CCriticalSection {
public:
    CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    virtual ~CCriticalSection();

    void Lock();
    void Unlock();
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    // The system's lock object lives here (each system's file checks that
    // it fits), so this header needs no system header.
    static constexpr size_t kStorage = 64;
    alignas(16) unsigned char m_aStorage[kStorage];
};

// Scoped hold of a CCriticalSection (or anything with Lock/Unlock).
class CSingleLock {
public:
    explicit CSingleLock(CCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CSingleLock() { m_cs.Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    CCriticalSection& m_cs;
};
