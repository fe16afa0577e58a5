/*
 * Keeps a process-shared pthread mutex in the shared block, while each object records which thread
 * holds it and how many times. LockEx turns the pthread result into its own and updates the
 * record; Unlock consults the record before it touches the mutex. The depth can be a plain counter
 * because it changes only while the mutex is held.
 */
#include "platform/ipc/NamedMutex.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/ipc/DeadlineUnix.h"

#include <cerrno>
#include <pthread.h>
#include <ctime>

namespace {
void InitMutex(void* where)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // By default a pthread mutex serves one process only, but this one lies in memory that several
    // map.
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(where), &attr);
    pthread_mutexattr_destroy(&attr);
}
}  // namespace

bool CNamedMutex::Open(const std::string& name)
{
    return m_segment.Open("mutex." + name, sizeof(pthread_mutex_t), InitMutex) != CSharedSegment::OPEN_FAILED;
}

CNamedMutex::LockResult CNamedMutex::LockEx(uint32_t ms)
{
    pthread_mutex_t* m = static_cast<pthread_mutex_t*>(m_segment.Data());
    if (!m)
        return LOCK_FAILED;
    int rc;
    if (ms == INFINITE_WAIT) {
        rc = pthread_mutex_lock(m);
    } else {
        // A free mutex is taken without working out a deadline. EOWNERDEAD can come from here as
        // well, and is handled below together with that of the waits.
        rc = pthread_mutex_trylock(m);
        if (rc == EBUSY) {
            const struct timespec deadline = MonotonicDeadline(ms);
            rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
            if (rc == ETIMEDOUT) {
                Clock().OnWaitTimedOut(ms);
                return LOCK_TIMEOUT;
            }
        }
    }
    if (rc == 0 || rc == EOWNERDEAD) {
        // A first hold (also one taken over from a dead thread) starts the count.
        if (rc == EOWNERDEAD || m_owner.load() != std::this_thread::get_id()) {
            m_owner.store(std::this_thread::get_id());
            m_nDepth = 0;
        }
        ++m_nDepth;
    }
    if (rc == 0)
        return LOCK_ACQUIRED;
    if (rc == EOWNERDEAD) {
        // Without this the next unlock would make the mutex unusable for good.
        pthread_mutex_consistent(m);
        return LOCK_ABANDONED;
    }
    return LOCK_FAILED;  // ENOTRECOVERABLE, EAGAIN (recursion limit), ...
}

int CNamedMutex::Lock(uint32_t ms)
{
    LockResult r = LockEx(ms);
    return r == LOCK_ACQUIRED || r == LOCK_ABANDONED ? 1 : 0;
}

int CNamedMutex::Unlock()
{
    pthread_mutex_t* m = static_cast<pthread_mutex_t*>(m_segment.Data());
    // The owner is compared first, so the depth is read only by the thread that holds the mutex.
    if (!m || m_owner.load() != std::this_thread::get_id() || m_nDepth == 0)
        return 0;
    // Cleared before the release, because afterwards the next holder may already have written its
    // own record. After two locks, only the second Unlock clears the owner.
    if (--m_nDepth == 0)
        m_owner.store(std::thread::id());
    return pthread_mutex_unlock(m) == 0 ? 1 : 0;
}

CNamedMutex::~CNamedMutex() = default;

void CNamedMutex::Close() { m_segment.Close(); }

bool CNamedMutex::IsOpen() const { return m_segment.IsOpen(); }

bool CNamedMutex::Created() const { return m_segment.Created(); }
