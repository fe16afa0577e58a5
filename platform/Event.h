#pragma once
// In-process auto- and manual-reset events with timed waits on the platform
// clock, including a wait for the first of several events.
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

class CEvent {
public:
    explicit CEvent(bool manualReset = false, bool initiallySet = false);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // true when signalled within `ms` clock milliseconds; an auto-reset
    // event is consumed by the wait that sees it.
    bool Wait(uint32_t ms = INFINITE_WAIT);
    // Index of the first signalled event (consumed if auto-reset), or -1
    // after `ms` clock milliseconds.
    static int WaitAny(std::initializer_list<CEvent*> events, uint32_t ms = INFINITE_WAIT);

private:
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool woken = false;
    };
    bool TryConsume();  // m_mutex held
    static int WaitAnyImpl(CEvent* const* events, size_t n, uint32_t ms);

    mutable std::mutex m_mutex;
    bool m_bManual;
    bool m_bSet;
    std::vector<Waiter*> m_waiters;
};
