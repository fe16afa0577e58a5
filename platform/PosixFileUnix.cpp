#include "platform/PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenOwnRegularFile(const std::string& path, int flags, int& fd)
{
    fd = -1;
    // No follow: a link planted in the file's place must not lead us to its
    // target. Non-blocking: a FIFO there must not hang the open.
    int opened;
    do {
        opened = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0)
        return errno == ELOOP || errno == ENXIO ? -1 : errno;  // a link; a FIFO, socket or device
    struct stat st;
    if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(opened);
        return -1;
    }
    fd = opened;
    return 0;
}

bool WriteAllToFd(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
