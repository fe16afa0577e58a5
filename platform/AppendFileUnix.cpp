#include "platform/AppendFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int CAppendFile::Open(const std::string& path)
{
    Close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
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
    const char* text = std::strerror(code);
    return text ? text : "";
}
