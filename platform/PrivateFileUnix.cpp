/*
 * Opens the file once and runs each check and read on that descriptor, so swapping the path in
 * between changes nothing. The checks go from type to owner to mode, and the first that fails
 * names the result.
 */
#include "platform/PrivateFile.h"

#include "platform/Format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PrivateFileResult ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& data, std::string& detail)
{
    data.clear();
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the type check then turns away.
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        detail = std::strerror(errno);
        return PRIVATE_FILE_UNOPENED;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return PRIVATE_FILE_NOT_REGULAR;
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        return PRIVATE_FILE_NOT_OURS;
    }
    // Any group or other bit refuses the file: 0600 passes, 0640 does not.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        close(fd);
        detail = Format(" (mode %04o); make it private with: chmod 600 %s", static_cast<unsigned>(st.st_mode & 07777),
                        path.c_str());
        return PRIVATE_FILE_SHARED;
    }
    data.assign(maxBytes, '\0');
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, &data[got], data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        // The unread rest is zeros, so a line feed found lies in the bytes read; npos is never
        // below got. Bytes after it from the same read stay in data.
        if (data.find('\n') < got)
            break;
    }
    close(fd);
    data.resize(got);
    return PRIVATE_FILE_READ;
}
