/*
 * Builds the event on one 32-bit word in the shared block, where bit 0 is the signal and the
 * higher bits change with each Interrupt. A waiter reads the word, tests it, and sleeps in the
 * futex only while it still holds the value read, so a change between test and sleep is noticed.
 * Set reaches sleepers in other processes, while the interrupt flag belongs to this object alone.
 */
#include "platform/ipc/NamedEvent.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/ipc/DeadlineUnix.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

// The kernel compares the plain 32-bit word, so the atomic must have exactly that size and need no
// lock.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

namespace {
constexpr uint32_t kSignaled = 1;
// Adding 2 leaves bit 0 alone: 0 becomes 2, still unsignalled, and 1 becomes 3, still signalled.
constexpr uint32_t kWakeStep = 2;

uint32_t* FutexWord(std::atomic<uint32_t>& a) { return reinterpret_cast<uint32_t*>(&a); }

void WakeAll(std::atomic<uint32_t>& a)
{
    // FUTEX_PRIVATE_FLAG is left out because sleepers may be in other processes. All of them wake
    // even for auto reset; one wins in TryConsume and the others sleep again.
    syscall(SYS_futex, FutexWord(a), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps while the word still holds `seen`, until the absolute monotonic
// `deadline` (null: no limit). false only when the deadline passed.
bool WaitWord(std::atomic<uint32_t>& a, uint32_t seen, const struct timespec* deadline)
{
    // This operation takes an absolute time, unlike plain FUTEX_WAIT, so sleeping again after a
    // wake does not lengthen the wait.
    long rc = syscall(SYS_futex, FutexWord(a), FUTEX_WAIT_BITSET, seen, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return !(rc != 0 && errno == ETIMEDOUT);
}
}  // namespace

bool CNamedEvent::Open(const std::string& name, bool manualReset, bool initiallySet)
{
    auto init = [manualReset, initiallySet](void* where) {
        Shared* s = new (where) Shared;
        s->word.store(initiallySet ? kSignaled : 0);
        s->manual = manualReset ? 1 : 0;
    };
    return m_segment.Open("event." + name, sizeof(Shared), init) != CSharedSegment::OPEN_FAILED;
}

bool CNamedEvent::IsManualReset() const
{
    Shared* s = State();
    return s && s->manual != 0;
}

bool CNamedEvent::Set()
{
    Shared* s = State();
    if (!s)
        return false;
    if ((s->word.fetch_or(kSignaled) & kSignaled) == 0)
        WakeAll(s->word);
    return true;
}

bool CNamedEvent::Reset()
{
    Shared* s = State();
    if (!s)
        return false;
    s->word.fetch_and(~kSignaled);
    return true;
}

bool CNamedEvent::IsSet() const
{
    Shared* s = State();
    return s && (s->word.load() & kSignaled) != 0;
}

bool CNamedEvent::TryConsume(Shared* s, uint32_t& seen)
{
    seen = s->word.load();
    while (seen & kSignaled) {
        if (s->manual)
            return true;
        // A failed exchange reloads `seen`: if another waiter took the signal, 1 becomes 0 and the
        // loop ends with the value to sleep on.
        if (s->word.compare_exchange_weak(seen, seen & ~kSignaled))
            return true;
    }
    return false;
}

void CNamedEvent::Interrupt()
{
    // Stored before the word changes, so a waiter woken by the new word also finds the flag.
    m_bInterrupt.store(true);
    if (Shared* s = State()) {
        // Changing the word makes a waiter that is just going to sleep
        // return at once instead of missing the wake-up.
        s->word.fetch_add(kWakeStep);
        WakeAll(s->word);
    }
}

bool CNamedEvent::Wait(uint32_t ms) { return WaitEx(ms) == WAIT_SIGNALED; }

CNamedEvent::WaitResult CNamedEvent::WaitEx(uint32_t ms)
{
    Shared* s = State();
    if (!s)
        return WAIT_FAILED;
    const bool infinite = ms == INFINITE_WAIT;
    const struct timespec deadline = infinite ? timespec{} : MonotonicDeadline(ms);
    for (;;) {
        uint32_t seen;
        if (TryConsume(s, seen))
            return WAIT_SIGNALED;
        if (m_bInterrupt.exchange(false))
            return WAIT_INTERRUPTED;
        if (!WaitWord(s->word, seen, infinite ? nullptr : &deadline)) {
            // A signal or interrupt that came just as the deadline passed still wins over the
            // timeout.
            if (TryConsume(s, seen))
                return WAIT_SIGNALED;
            if (m_bInterrupt.exchange(false))
                return WAIT_INTERRUPTED;
            Clock().OnWaitTimedOut(ms);
            return WAIT_TIMEOUT;
        }
    }
}

CNamedEvent::~CNamedEvent() = default;

void CNamedEvent::Close() { m_segment.Close(); }

bool CNamedEvent::IsOpen() const { return m_segment.IsOpen(); }

bool CNamedEvent::Created() const { return m_segment.Created(); }
