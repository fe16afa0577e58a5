/*
 * Each wait puts a Waiter from its own stack on the list of every event it watches, then tests the
 * events in order and sleeps until a Set wakes it or the deadline passes. Set marks the event and
 * wakes all waiters, and each of them tests again under the event's lock. Locks are taken in the
 * order event, then waiter.
 */
#include "platform/Event.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>

CEvent::CEvent(bool manualReset, bool initiallySet) : m_bManual(manualReset), m_bSet(initiallySet) {}

CEvent::~CEvent() = default;

void CEvent::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSet = true;
    for (CEventListener* l : m_listeners)
        l->EventSet();
    // Everyone is woken even for an auto-reset event; the first to consume it wins and the others
    // go back to sleep.
    for (Waiter* w : m_waiters) {
        std::lock_guard<std::mutex> wl(w->m);
        w->woken = true;
        w->cv.notify_all();
    }
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSet = false;
}

bool CEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSet;
}

bool CEvent::TryConsume()
{
    if (!m_bSet)
        return false;
    if (!m_bManual)
        m_bSet = false;
    return true;
}

bool CEvent::Wait(uint32_t ms)
{
    CEvent* self = this;
    return WaitAnyImpl(&self, 1, ms == INFINITE_WAIT, ms, false) == 0;
}

bool CEvent::WaitUntil(uint32_t tick)
{
    CEvent* self = this;
    // Never infinite here: 0xFFFFFFFF is an ordinary tick, not INFINITE_WAIT.
    return WaitAnyImpl(&self, 1, false, tick, true) == 0;
}

bool CEvent::TryWait()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return TryConsume();
}

int CEvent::WaitAny(std::initializer_list<CEvent*> events, uint32_t ms)
{
    return WaitAnyImpl(events.begin(), events.size(), ms == INFINITE_WAIT, ms, false);
}

void CEvent::AddListener(CEventListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.push_back(listener);
}

void CEvent::RemoveListener(CEventListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// `ms` is a duration, or with `untilTick` the clock tick the wait ends at.
int CEvent::WaitAnyImpl(CEvent* const* events, size_t n, bool infinite, uint32_t ms, bool untilTick)
{
    Waiter waiter;
    // Register first, then test: a Set between the two still wakes us.
    for (size_t i = 0; i < n; ++i) {
        std::lock_guard<std::mutex> lock(events[i]->m_mutex);
        events[i]->m_waiters.push_back(&waiter);
    }
    auto unregister = [&] {
        for (size_t i = 0; i < n; ++i) {
            std::lock_guard<std::mutex> lock(events[i]->m_mutex);
            auto& v = events[i]->m_waiters;
            // Taking the event's lock also waits for a Set that is still using this waiter, so the
            // waiter can safely leave the stack afterwards.
            v.erase(std::remove(v.begin(), v.end(), &waiter), v.end());
        }
    };
    std::chrono::nanoseconds real(0);
    if (!infinite)
        real = untilTick ? Clock().RealUntil(ms) : Clock().RealDuration(ms);
    // Fixed once before the loop, so wake-ups that find nothing to consume don't lengthen the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + real;
    for (;;) {
        {
            std::lock_guard<std::mutex> wl(waiter.m);
            // Cleared before the events are tested. Clearing it afterwards could wipe out a Set
            // that came after the test, and the wait would sleep through it.
            waiter.woken = false;
        }
        int got = -1;
        // The lowest index wins when several events are set; the later ones keep their state.
        for (size_t i = 0; i < n && got < 0; ++i) {
            std::lock_guard<std::mutex> lock(events[i]->m_mutex);
            if (events[i]->TryConsume())
                got = static_cast<int>(i);
        }
        if (got >= 0) {
            unregister();
            return got;
        }
        std::unique_lock<std::mutex> wl(waiter.m);
        if (infinite) {
            waiter.cv.wait(wl, [&] { return waiter.woken; });
        } else if (!waiter.cv.wait_until(wl, deadline, [&] { return waiter.woken; })) {
            // Released before any event lock is taken: Set locks the event first and then the
            // waiter, so holding this one could deadlock.
            wl.unlock();
            // Last look: a Set may have landed right at the deadline.
            for (size_t i = 0; i < n; ++i) {
                std::lock_guard<std::mutex> lock(events[i]->m_mutex);
                if (events[i]->TryConsume()) {
                    got = static_cast<int>(i);
                    break;
                }
            }
            unregister();
            if (got >= 0)
                return got;
            // Lets a manual clock move on by the time this wait stood for; the system clock
            // ignores the call.
            if (!untilTick)
                Clock().OnWaitTimedOut(ms);
            else
                TimedOutAt(ms);
            return -1;
        }
    }
}
