/*
 * Keeps one append-only Win32 handle as an integer member, so the class declaration needs no
 * system type. Open closes any earlier handle before it stores a new one, and Append refuses to
 * write until Open has succeeded.
 */
#include "platform/AppendFile.h"

#include "platform/WinApi.h"

namespace {
HANDLE Handle(long long h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }
}  // namespace

int CAppendFile::Open(const std::string& path)
{
    Close();
    // Appending only: every write lands at the end, also with other writers.
    HANDLE h = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW fails with INVALID_HANDLE_VALUE, not null. Its integer value is -1, the same as
    // kClosed, so a stored handle never reads as closed.
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    m_hFile = static_cast<long long>(reinterpret_cast<intptr_t>(h));
    return 0;
}

bool CAppendFile::Append(const char* data, size_t size)
{
    if (!IsOpen())
        return false;
    DWORD written = 0;
    if (!WriteFile(Handle(m_hFile), data, static_cast<DWORD>(size), &written, nullptr) || written != size) {
        FlushFileBuffers(Handle(m_hFile));
        return false;
    }
    return true;
}

void CAppendFile::Close()
{
    if (!IsOpen())
        return;
    CloseHandle(Handle(m_hFile));
    m_hFile = kClosed;
}

std::string CAppendFile::ErrorText(int code) { return Win32ErrorText(static_cast<DWORD>(code)); }
