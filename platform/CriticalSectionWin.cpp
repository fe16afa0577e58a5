/*
 * Keeps a CRITICAL_SECTION in the class's raw storage and forwards each call to it. The owning
 * thread may enter again, and must leave once for each time it entered.
 */
#include "platform/CriticalSection.h"

#include "platform/WinApi.h"

namespace {

CRITICAL_SECTION* Section(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }

}  // namespace

CCriticalSection::CCriticalSection()
{
    static_assert(sizeof(CRITICAL_SECTION) <= kStorage && alignof(CRITICAL_SECTION) <= 16);
    InitializeCriticalSection(Section(m_aStorage));
}

CCriticalSection::~CCriticalSection() { DeleteCriticalSection(Section(m_aStorage)); }

void CCriticalSection::Lock() { EnterCriticalSection(Section(m_aStorage)); }

void CCriticalSection::Unlock() { LeaveCriticalSection(Section(m_aStorage)); }
