#pragma once
// In-process auto- and manual-reset events with timed waits on the platform
// clock, including a wait for the first of several events.
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

// Told of every Set of an event while it is registered, so that a wait on
// system objects (a port's descriptor, a handle) can end when the event is
// set. Called on the setting thread with the event's lock held: it may only
// signal its own object, never wait or take another lock.
class CEventListener {
public:
    virtual void EventSet() = 0;

protected:
    ~CEventListener() = default;
};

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
    // The same, until the clock reads `tick`.
    bool WaitUntil(uint32_t tick);
    // Consumes the event if it is set (an auto-reset one), without waiting.
    bool TryWait();
    // Index of the first signalled event (consumed if auto-reset), or -1
    // after `ms` clock milliseconds.
    static int WaitAny(std::initializer_list<CEvent*> events, uint32_t ms = INFINITE_WAIT);

    // While added, `listener` hears of every Set. Add, then look at IsSet:
    // a Set in between is heard.
    void AddListener(CEventListener* listener);
    void RemoveListener(CEventListener* listener);

private:
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool woken = false;
    };
    bool TryConsume();  // m_mutex held
    static int WaitAnyImpl(CEvent* const* events, size_t n, bool infinite, uint32_t ms, bool untilTick);

    mutable std::mutex m_mutex;
    bool m_bManual;
    bool m_bSet;
    std::vector<Waiter*> m_waiters;
    std::vector<CEventListener*> m_listeners;
};
