/*
 * Builds a std::recursive_mutex inside the class's raw storage, so the owning thread may lock
 * again and must unlock as often.
 */
#include "platform/CriticalSection.h"

#include <mutex>
#include <new>

namespace {

std::recursive_mutex& Mutex(unsigned char* storage) { return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage)); }

}  // namespace

CCriticalSection::CCriticalSection()
{
    static_assert(sizeof(std::recursive_mutex) <= kStorage && alignof(std::recursive_mutex) <= 16);
    new (m_aStorage) std::recursive_mutex;
}

// Placement new needs this explicit destructor call; no memory is freed.
CCriticalSection::~CCriticalSection() { Mutex(m_aStorage).~recursive_mutex(); }

void CCriticalSection::Lock() { Mutex(m_aStorage).lock(); }

void CCriticalSection::Unlock() { Mutex(m_aStorage).unlock(); }
