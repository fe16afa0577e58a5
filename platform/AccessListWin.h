#pragma once
// Who may do what to a file or folder, judged by its access list: only the
// user, the system and the machine's administrators may hold the rights
// that matter (they could in any case).
#include "platform/WinApi.h"

#include <aclapi.h>
#include <memory>
#include <sddl.h>

enum AccessVerdict { ACCESS_PRIVATE, ACCESS_NOT_OURS, ACCESS_SHARED };

// The token user of this process; null when it cannot be read.
inline std::unique_ptr<BYTE[]> ProcessTokenUser()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> buffer(size ? new BYTE[size] : nullptr);
    if (!buffer || !GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
        buffer.reset();
    CloseHandle(token);
    return buffer;
}

// `rights`: the access bits no one else may be granted. With
// `systemMayOwn`, an owner that is the system is fine as well (it owns the
// folders above every user's profile).
inline AccessVerdict JudgeAccess(HANDLE h, DWORD rights, bool systemMayOwn = false)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return ACCESS_NOT_OURS;
    std::unique_ptr<void, decltype(&LocalFree)> holder(sd, &LocalFree);
    std::unique_ptr<BYTE[]> me = ProcessTokenUser();
    PSID self = me ? reinterpret_cast<TOKEN_USER*>(me.get())->User.Sid : nullptr;
    if (!self || !owner ||
        (!EqualSid(owner, self) && !IsWellKnownSid(owner, WinBuiltinAdministratorsSid) &&
         !(systemMayOwn && IsWellKnownSid(owner, WinLocalSystemSid))))
        return ACCESS_NOT_OURS;
    if (!dacl)
        return ACCESS_SHARED;  // no list at all: everyone may
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (ace->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        if (!(allowed->Mask & rights))
            continue;
        if (EqualSid(sid, self) || IsWellKnownSid(sid, WinLocalSystemSid) ||
            IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinCreatorOwnerSid))
            continue;
        return ACCESS_SHARED;
    }
    return ACCESS_PRIVATE;
}

// Rights over a file that let someone read the secret or put another in its place.
constexpr DWORD kFileReadOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                                    GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
// Rights over a folder that let someone put files into it or take them away.
constexpr DWORD kFolderChange = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | GENERIC_WRITE |
                                GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
