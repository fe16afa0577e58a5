/*
 * Keeps a small shared file open on Unix and guards it with flock, the descriptor being held in
 * m_hFile. A caller opens the file, takes the lock, reads or writes, then unlocks or closes. The
 * reading and writing methods do not check for the lock, and flock only restrains programs that
 * ask for it too. Reads name their own offset and writes go to the end, so no method depends on a
 * file position left by another.
 */
#include "platform/LockedFile.h"

#include "platform/PosixFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int CLockedFile::Open(const std::string& path, bool create)
{
    Close();
    int fd;
    // O_APPEND is what Append and Rewrite rely on to write at the end without seeking.
    const int result = OpenOwnRegularFile(path, O_RDWR | O_APPEND | (create ? O_CREAT : 0), fd);
    if (result != 0)
        return result == -1 ? kNotOwnFile : result;
    m_hFile = fd;
    return 0;
}

void CLockedFile::Close()
{
    if (!IsOpen())
        return;
    ::close(static_cast<int>(m_hFile));
    m_hFile = kClosed;
}

bool CLockedFile::Lock()
{
    if (!IsOpen())
        return false;
    int r;
    // A signal can interrupt the wait; that is not a refusal, so the wait starts again.
    do {
        r = flock(static_cast<int>(m_hFile), LOCK_EX);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool CLockedFile::TryLock()
{
    return IsOpen() && flock(static_cast<int>(m_hFile), LOCK_EX | LOCK_NB) == 0;
}

void CLockedFile::Unlock()
{
    if (IsOpen())
        flock(static_cast<int>(m_hFile), LOCK_UN);
}

bool CLockedFile::ReadAll(std::string& data)
{
    data.clear();
    if (!IsOpen())
        return false;
    const int fd = static_cast<int>(m_hFile);
    char buffer[8192];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

bool CLockedFile::ReadAt(uint64_t offset, size_t size, std::string& data)
{
    // Sized for the full request, then cut to what arrived: 100 bytes asked for at offset 90 of a
    // 120-byte file leave 30. After a false return the content means nothing.
    data.assign(size, '\0');
    if (!IsOpen())
        return false;
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(static_cast<int>(m_hFile), data.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return true;
}

bool CLockedFile::Size(uint64_t& size)
{
    struct stat st;
    if (!IsOpen() || fstat(static_cast<int>(m_hFile), &st) != 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CLockedFile::Append(const std::string& data)
{
    if (!IsOpen())
        return false;
    const int fd = static_cast<int>(m_hFile);
    bool ok = WriteAllToFd(fd, data.data(), data.size());  // O_APPEND: at the end
    // fsync comes first in the condition so that it runs even after a failed write, and whatever
    // did get written reaches the disk.
    return fsync(fd) == 0 && ok;
}

bool CLockedFile::Truncate(uint64_t size)
{
    return IsOpen() && ftruncate(static_cast<int>(m_hFile), static_cast<off_t>(size)) == 0;
}

// After the cut the end is at 0, so the append writes from the start. In between the file is
// empty; holding the lock keeps cooperating programs from reading it then.
bool CLockedFile::Rewrite(const std::string& data) { return Truncate(0) && Append(data); }

std::string CLockedFile::ErrorText(int code)
{
    if (code == kNotOwnFile)
        return "not a regular file of this user (a symbolic link, a device or another user's file)";
    const char* text = std::strerror(code);
    return text ? text : "";
}
