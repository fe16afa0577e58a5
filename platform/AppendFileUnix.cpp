#include "platform/AppendFile.h"

#include "platform/PosixFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int CAppendFile::Open(const std::string& path)
{
    Close();
    int fd;
    const int result = OpenOwnRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, fd);
    if (result != 0)
        return result == -1 ? kNotOwnFile : result;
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
