#include "platform/ipc/NamedMutex.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Process.h"
#include "platform/ipc/UserSecurityWin.h"

// The system's named mutex under the name as given (in the session's Local
// namespace): recursive for its owning thread, and a mutex whose owner died
// is handed to the next waiter as abandoned.

CNamedMutex::~CNamedMutex() { Close(); }

bool CNamedMutex::Open(const std::string& name)
{
    Close();
    CUserOnlySecurity security;
    if (!security.Attributes())
        return false;
    HANDLE h = CreateMutexW(security.Attributes(), FALSE, Widen(UserObjectName(name)).c_str());
    if (!h)
        return false;
    m_bNativeCreated = GetLastError() != ERROR_ALREADY_EXISTS;
    m_hNative = h;
    return true;
}

void CNamedMutex::Close()
{
    if (!m_hNative)
        return;
    // Ownership belongs to the thread and not to the handle, so each hold needs its own release: a
    // depth of 2 releases twice.
    if (m_owner.load() == std::this_thread::get_id())
        while (m_nDepth > 0) {
            ReleaseMutex(static_cast<HANDLE>(m_hNative));
            --m_nDepth;
        }
    m_owner = std::thread::id();
    m_nDepth = 0;
    CloseHandle(static_cast<HANDLE>(m_hNative));
    m_hNative = nullptr;
    m_bNativeCreated = false;
}

bool CNamedMutex::IsOpen() const { return m_hNative != nullptr; }

bool CNamedMutex::Created() const { return m_bNativeCreated; }

CNamedMutex::LockResult CNamedMutex::LockEx(uint32_t ms)
{
    if (!m_hNative)
        return LOCK_FAILED;
    DWORD r = WaitForSingleObject(static_cast<HANDLE>(m_hNative), RealWaitMs(ms));
    if (r == kWin32WaitTimeout) {
        Clock().OnWaitTimedOut(ms);
        return LOCK_TIMEOUT;
    }
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED)
        return LOCK_FAILED;
    m_owner = std::this_thread::get_id();
    ++m_nDepth;
    return r == WAIT_ABANDONED ? LOCK_ABANDONED : LOCK_ACQUIRED;
}

int CNamedMutex::Lock(uint32_t ms)
{
    LockResult r = LockEx(ms);
    return r == LOCK_ACQUIRED || r == LOCK_ABANDONED ? 1 : 0;
}

int CNamedMutex::Unlock()
{
    if (!m_hNative || m_owner.load() != std::this_thread::get_id() || m_nDepth == 0)
        return 0;
    // Cleared while the mutex is still held, so the next holder's record is not overwritten.
    if (--m_nDepth == 0)
        m_owner = std::thread::id();
    return ReleaseMutex(static_cast<HANDLE>(m_hNative)) ? 1 : 0;
}
