#pragma once
// Named objects of ours admit the user alone: a security descriptor whose
// access list grants everything to the process's token user and nothing to
// anyone else (not even the session's other users).
#include "platform/Clock.h"
#include "platform/WinApi.h"

#include <memory>
#include <sddl.h>

class CUserOnlySecurity {
public:
    CUserOnlySecurity()
    {
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::unique_ptr<BYTE[]> user(size ? new BYTE[size] : nullptr);
        wchar_t* sid = nullptr;
        if (user && GetTokenInformation(token, TokenUser, user.get(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid)) {
            // Protected list: nothing inherited, the user alone.
            std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_pDescriptor, nullptr);
            LocalFree(sid);
        }
        CloseHandle(token);
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = m_pDescriptor;
        m_attributes.bInheritHandle = FALSE;
    }
    ~CUserOnlySecurity()
    {
        if (m_pDescriptor)
            LocalFree(m_pDescriptor);
    }
    CUserOnlySecurity(const CUserOnlySecurity&) = delete;
    CUserOnlySecurity& operator=(const CUserOnlySecurity&) = delete;

    // Null when the user's identity could not be read: then nothing is made.
    SECURITY_ATTRIBUTES* Attributes() { return m_pDescriptor ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_pDescriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes = {};
};

// Milliseconds the system waits for a wait of `ms` clock milliseconds.
inline DWORD RealWaitMs(uint32_t ms)
{
    if (ms == 0xFFFFFFFFu)
        return INFINITE;
    long long real = (Clock().RealDuration(ms).count() + 999999) / 1000000;
    return static_cast<DWORD>(real >= 0xFFFFFFFELL ? 0xFFFFFFFEu : real);
}
