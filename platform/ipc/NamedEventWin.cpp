#include "platform/ipc/NamedEvent.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Process.h"
#include "platform/ipc/UserSecurityWin.h"

// The system's named event under the name as given (in the session's Local
// namespace), nothing beside it, so that another program that opens the same
// name meets it. An opener learns the creator's reset mode from the system.

namespace {
HANDLE H(void* p) { return static_cast<HANDLE>(p); }

// The event's type as the system holds it: NtQueryEvent's basic information
// (type 0 is a notification, that is manual-reset, event).
bool QueryManualReset(HANDLE h, bool fallback)
{
    struct BasicInformation {
        int type;
        LONG state;
    } info = {};
    using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const QueryFn query =
        reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryEvent")));
    ULONG size = 0;
    if (!query || query(h, 0, &info, sizeof info, &size) != 0)
        return fallback;
    return info.type == 0;
}
}  // namespace

CNamedEvent::~CNamedEvent() { Close(); }

bool CNamedEvent::Open(const std::string& name, bool manualReset, bool initiallySet)
{
    Close();
    CUserOnlySecurity security;
    HANDLE h = security.Attributes() ? CreateEventW(security.Attributes(), manualReset ? TRUE : FALSE,
                                                    initiallySet ? TRUE : FALSE, Widen(UserObjectName(name)).c_str())
                                     : nullptr;
    const bool created = h && GetLastError() != ERROR_ALREADY_EXISTS;
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!h || !wake) {
        if (h)
            CloseHandle(h);
        if (wake)
            CloseHandle(wake);
        return false;
    }
    m_hNative = h;
    m_hInterrupt = wake;
    m_bCreated = created;
    m_bManual = created ? manualReset : QueryManualReset(h, manualReset);
    return true;
}

void CNamedEvent::Close()
{
    for (void** p : {&m_hNative, &m_hInterrupt}) {
        if (*p)
            CloseHandle(H(*p));
        *p = nullptr;
    }
    m_bCreated = m_bManual = false;
}

bool CNamedEvent::IsOpen() const { return m_hNative != nullptr; }

bool CNamedEvent::Created() const { return m_hNative && m_bCreated; }

bool CNamedEvent::IsManualReset() const { return m_hNative && m_bManual; }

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
