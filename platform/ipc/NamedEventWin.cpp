/*
 * Leaves signalling and waiting to a system event and uses the shared block to carry the reset
 * mode. Open joins the block first, because the mode read back from it is what the system event is
 * created with, and then adds a local event for Interrupt. WaitEx waits on both handles at once.
 * They are stored together or not at all, so m_hNative alone tells whether the object is open.
 */
#include "platform/ipc/NamedEvent.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Process.h"
#include "platform/ipc/UserSecurityWin.h"

// The system's named event. Its reset mode, which the system does not tell
// an opener, is kept beside it in a small shared block of the same name.

namespace {
HANDLE H(void* p) { return static_cast<HANDLE>(p); }
}  // namespace

CNamedEvent::~CNamedEvent() { Close(); }

bool CNamedEvent::Open(const std::string& name, bool manualReset, bool initiallySet)
{
    Close();
    auto init = [manualReset](void* p) { static_cast<Shared*>(p)->manual = manualReset ? 1 : 0; };
    if (m_segment.Open("event." + name, sizeof(Shared), init) == CSharedSegment::OPEN_FAILED)
        return false;
    CUserOnlySecurity security;
    // For an event that already exists the system ignores the mode and initial state passed here,
    // so a second opener does not disturb its signal.
    HANDLE h = security.Attributes() ? CreateEventW(security.Attributes(), IsManualReset() ? TRUE : FALSE,
                                                    initiallySet ? TRUE : FALSE,
                                                    Widen(UserObjectName("EVT_" + name)).c_str())
                                     : nullptr;
    // Unnamed and auto reset: it stays set until one wait takes it, so an interrupt sent before
    // the wait still counts.
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!h || !wake) {
        if (h)
            CloseHandle(h);
        if (wake)
            CloseHandle(wake);
        // The block is given up too, so a failed Open leaves the object fully closed.
        m_segment.Close();
        return false;
    }
    m_hNative = h;
    m_hInterrupt = wake;
    return true;
}

void CNamedEvent::Close()
{
    for (void** p : {&m_hNative, &m_hInterrupt}) {
        if (*p)
            CloseHandle(H(*p));
        *p = nullptr;
    }
    m_segment.Close();
}

bool CNamedEvent::IsOpen() const { return m_hNative != nullptr; }

bool CNamedEvent::Created() const { return m_segment.Created(); }

bool CNamedEvent::IsManualReset() const
{
    Shared* s = State();
    return s && s->manual != 0;
}

bool CNamedEvent::Set() { return m_hNative && SetEvent(H(m_hNative)); }

bool CNamedEvent::Reset() { return m_hNative && ResetEvent(H(m_hNative)); }

bool CNamedEvent::IsSet() const
{
    if (!m_hNative || WaitForSingleObject(H(m_hNative), 0) != WAIT_OBJECT_0)
        return false;
    if (!IsManualReset())
        SetEvent(H(m_hNative));  // a look is no wait: put the signal back
    return true;
}

bool CNamedEvent::TryConsume(Shared*, uint32_t&) { return false; }

void CNamedEvent::Interrupt()
{
    if (m_hInterrupt)
        SetEvent(H(m_hInterrupt));
}

bool CNamedEvent::Wait(uint32_t ms) { return WaitEx(ms) == WAIT_SIGNALED; }

CNamedEvent::WaitResult CNamedEvent::WaitEx(uint32_t ms)
{
    if (!m_hNative)
        return WAIT_FAILED;
    HANDLE both[2] = {H(m_hNative), H(m_hInterrupt)};
    // When both are set the lower index is reported, so the signal comes first and the interrupt
    // stays set for the next wait.
    DWORD r = WaitForMultipleObjects(2, both, FALSE, RealWaitMs(ms));
    if (r == WAIT_OBJECT_0)
        return WAIT_SIGNALED;
    if (r == WAIT_OBJECT_0 + 1)
        return WAIT_INTERRUPTED;
    if (r == kWin32WaitTimeout) {
        Clock().OnWaitTimedOut(ms);
        return WAIT_TIMEOUT;
    }
    return WAIT_FAILED;
}
