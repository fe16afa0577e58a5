#include "platform/PrivateFile.h"

#include "platform/WinApi.h"

#include <aclapi.h>
#include <memory>
#include <sddl.h>

namespace {

// The token user of this process; null when it cannot be read.
std::unique_ptr<BYTE[]> CurrentUser()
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

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Rights that let someone read the secret or put another in its place.
constexpr DWORD kReadOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ | GENERIC_WRITE |
                                GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

}  // namespace

PrivateFileResult ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& data, std::string& detail)
{
    data.clear();
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, kWin32OpenExisting,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        detail = Win32ErrorText(GetLastError());
        return PRIVATE_FILE_UNOPENED;
    }
    struct CClose {
        HANDLE h;
        ~CClose() { CloseHandle(h); }
    } closer{h};
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return PRIVATE_FILE_NOT_REGULAR;

    // Judged by the access list of the open file.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return PRIVATE_FILE_NOT_REGULAR;
    std::unique_ptr<void, decltype(&LocalFree)> sdHolder(sd, &LocalFree);
    std::unique_ptr<BYTE[]> me = CurrentUser();
    PSID self = me ? reinterpret_cast<TOKEN_USER*>(me.get())->User.Sid : nullptr;
    if (!self || !owner || !EqualSid(owner, self))
        return PRIVATE_FILE_NOT_OURS;
    bool shared = dacl == nullptr;  // no list at all: everyone may
    for (DWORD i = 0; dacl && i < dacl->AceCount && !shared; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        if (!(allowed->Mask & kReadOrChange))
            continue;
        // The user, the system and the machine's administrators may: they
        // could in any case.
        if (EqualSid(sid, self) || IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
            IsWellKnown(sid, WinCreatorOwnerSid))
            continue;
        shared = true;
    }
    if (shared) {
        detail = " (its access list admits others); make it private with: icacls \"" + path +
                 "\" /inheritance:r /grant:r \"%USERNAME%\":F";
        return PRIVATE_FILE_SHARED;
    }
    data.assign(maxBytes, '\0');
    size_t got = 0;
    while (got < data.size()) {
        DWORD n = 0;
        if (!ReadFile(h, &data[got], static_cast<DWORD>(data.size() - got), &n, nullptr) || n == 0)
            break;
        got += n;
        if (data.find('\n') < got)
            break;
    }
    data.resize(got);
    return PRIVATE_FILE_READ;
}
