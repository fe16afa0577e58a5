/*
 * Fills the buffer from getrandom and, where that stops short, from the kernel's random device.
 * The count runs on across both loops, so the second continues where the first ended, and callers
 * must compare the result with size.
 */
#include "platform/SecureRandom.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

size_t FillSecureRandom(void* buffer, size_t size)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t got = 0;
    while (got < size) {
        ssize_t n = getrandom(out + got, size - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < size) {
        // No getrandom: the kernel's pool through the device.
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            while (got < size) {
                ssize_t n = read(fd, out + got, size - got);
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            close(fd);
        }
    }
    return got;
}
