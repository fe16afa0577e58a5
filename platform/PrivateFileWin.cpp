/*
 * Opens the file, judges its type and access list through that one handle, and reads from it only
 * if both pass. JudgeAccess gives one verdict for owner and sharing, which is mapped to the result
 * codes here.
 */
#include "platform/PrivateFile.h"

#include "platform/AccessListWin.h"


PrivateFileResult ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& data, std::string& detail)
{
    data.clear();
    // Sharing only for reading keeps others from opening the file to write or delete it while this
    // handle is open. READ_CONTROL lets JudgeAccess read the access list.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, kWin32OpenExisting,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        detail = Win32ErrorText(GetLastError());
        return PRIVATE_FILE_UNOPENED;
    }
    // Closes the handle on each return below, so no path has to do it by hand.
    struct CClose {
        HANDLE h;
        ~CClose() { CloseHandle(h); }
    } closer{h};
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return PRIVATE_FILE_NOT_REGULAR;

    // Judged by the access list of the open file.
    AccessVerdict verdict = JudgeAccess(h, kFileReadOrChange);
    if (verdict == ACCESS_NOT_OURS)
        return PRIVATE_FILE_NOT_OURS;
    const bool shared = verdict == ACCESS_SHARED;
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
        // The buffer was filled with zeros, so a line feed can only come from bytes already read.
        // One read may bring in more than the first line, and that rest is kept.
        if (data.find('\n') < got)
            break;
    }
    data.resize(got);
    return PRIVATE_FILE_READ;
}
