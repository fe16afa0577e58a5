#include "platform/AppendFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int CAppendFile::Open(const std::string& path)
{
    Close();
    int fd;
    // No follow: a link planted in the log's place must not make us append
    // to its target. Non-blocking: a FIFO there must not hang the open.
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ELOOP || errno == ENXIO ? kNotOwnFile : errno;  // a link; a FIFO, socket or device
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        return kNotOwnFile;
    }
    m_hFile = fd;
    return 0;
}

bool CAppendFile::Append(const char* data, size_t size)
{
    if (!IsOpen())
        return false;
    const int fd = static_cast<int>(m_hFile);
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(size)) {
        fsync(fd);
        return false;
    }
    return true;
}

void CAppendFile::Close()
{
    if (!IsOpen())
        return;
    ::close(static_cast<int>(m_hFile));
    m_hFile = kClosed;
}

std::string CAppendFile::ErrorText(int code)
{
    if (code == kNotOwnFile)
        return "not a regular file of this user (a symbolic link, a device or another user's file)";
    const char* text = std::strerror(code);
    return text ? text : "";
}
