/*
 * Does for Windows what flock and descriptors do on Unix, with the handle stored as a number in
 * m_hFile. The order of use is open, lock, read or write, unlock or close. Windows enforces the
 * lock: while it is held, reads and writes through other handles fail, whether or not those
 * programs lock. All reads and writes share the handle's one file pointer, so each method that
 * uses it sets it first.
 */
#include "platform/LockedFile.h"

#include "platform/WinApi.h"

namespace {

// INVALID_HANDLE_VALUE is -1, the same number as kClosed, so a stored handle and the closed state
// cannot be confused.
HANDLE Handle(long long h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }

// Locks from offset 0 over the largest length two DWORDs can give, far past the end of the file,
// so bytes appended later are covered as well. Unlock must name exactly this range.
bool LockRange(HANDLE h, bool wait)
{
    OVERLAPPED at = {};
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

// Writes at the current file pointer, which the caller has to place beforehand. A write that
// reports success but moves no bytes counts as failure, or the loop would not end.
bool WriteAt(HANDLE h, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        if (!WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

int CLockedFile::Open(const std::string& path, bool create)
{
    Close();
    // Shared with the other programs that take turns under the lock;
    // deletable while open, so a finished run's mark can go.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           create ? OPEN_ALWAYS : kWin32OpenExisting, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    // The last error is read only on failure: OPEN_ALWAYS also sets it when it succeeds on an
    // existing file.
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    // The open did not follow a link but opened the link itself, so its reparse attribute shows
    // here and it is turned away.
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return kNotOwnFile;
    }
    m_hFile = static_cast<long long>(reinterpret_cast<intptr_t>(h));
    return 0;
}

void CLockedFile::Close()
{
    if (!IsOpen())
        return;
    CloseHandle(Handle(m_hFile));
    m_hFile = kClosed;
}

bool CLockedFile::Lock() { return IsOpen() && LockRange(Handle(m_hFile), true); }

bool CLockedFile::TryLock() { return IsOpen() && LockRange(Handle(m_hFile), false); }

void CLockedFile::Unlock()
{
    if (!IsOpen())
        return;
    OVERLAPPED at = {};
    UnlockFileEx(Handle(m_hFile), 0, MAXDWORD, MAXDWORD, &at);
}

bool CLockedFile::ReadAll(std::string& data)
{
    data.clear();
    if (!IsOpen())
        return false;
    HANDLE h = Handle(m_hFile);
    LARGE_INTEGER zero = {};
    // An earlier read or write leaves the pointer wherever it ended, so reading starts with a move
    // to the beginning.
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN))
        return false;
    char buffer[8192];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr))
            return false;
        if (n == 0)
            return true;
        data.append(buffer, n);
    }
}

bool CLockedFile::ReadAt(uint64_t offset, size_t size, std::string& data)
{
    data.assign(size, '\0');
    if (!IsOpen())
        return false;
    HANDLE h = Handle(m_hFile);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
        return false;
    size_t got = 0;
    while (got < size) {
        DWORD n = 0;
        if (!ReadFile(h, data.data() + got, static_cast<DWORD>(size - got), &n, nullptr))
            return false;
        if (n == 0)
            break;
        got += n;
    }
    // Drops the zero filling beyond what was read; an offset at or past the end gives an empty
    // string and true.
    data.resize(got);
    return true;
}

bool CLockedFile::Size(uint64_t& size)
{
    LARGE_INTEGER s;
    if (!IsOpen() || !GetFileSizeEx(Handle(m_hFile), &s))
        return false;
    size = static_cast<uint64_t>(s.QuadPart);
    return true;
}

bool CLockedFile::Append(const std::string& data)
{
    if (!IsOpen())
        return false;
    HANDLE h = Handle(m_hFile);
    LARGE_INTEGER zero = {};
    // Moving to the end and writing are two steps, so programs sharing the file need the lock
    // across both, or one could overwrite what another has just added.
    if (!SetFilePointerEx(h, zero, nullptr, FILE_END))
        return false;
    bool ok = WriteAt(h, data);
    return FlushFileBuffers(h) != 0 && ok;
}

bool CLockedFile::Truncate(uint64_t size)
{
    if (!IsOpen())
        return false;
    HANDLE h = Handle(m_hFile);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts at the file pointer, hence the move first. A size beyond the present end
    // lengthens the file instead.
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

bool CLockedFile::Rewrite(const std::string& data) { return Truncate(0) && Append(data); }

std::string CLockedFile::ErrorText(int code)
{
    if (code == kNotOwnFile)
        return "not a regular file (a folder or a link)";
    return Win32ErrorText(static_cast<DWORD>(code));
}
