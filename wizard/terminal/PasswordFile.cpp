#include "wizard/terminal/PasswordFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Format.h"

namespace {

constexpr size_t kMaxBytes = 4096;  // a password line and nothing longer

}  // namespace

bool CPasswordFile::Read(const std::string& path, std::string& password, std::string& error)
{
    password.clear();
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Format("cannot open the password file %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // Checked on the open file, so what is read is what was checked.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = Format("the password file %s is not a regular file", path.c_str());
        return false;
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        error = Format("the password file %s belongs to another user; use a file of your own", path.c_str());
        return false;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        close(fd);
        error = Format("the password file %s can be read or changed by others (mode %04o); "
                       "make it private with: chmod 600 %s",
                       path.c_str(), static_cast<unsigned>(st.st_mode & 07777), path.c_str());
        return false;
    }
    std::string data(kMaxBytes, '\0');
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, &data[got], data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        if (data.find('\n') < got)
            break;
    }
    close(fd);
    size_t end = data.find_first_of("\r\n");
    if (end == std::string::npos || end > got)
        end = got;
    password.assign(data, 0, end);
    Wipe(data);
    if (password.empty()) {
        error = Format("the first line of the password file %s is empty", path.c_str());
        return false;
    }
    return true;
}

void CPasswordFile::Wipe(std::string& secret)
{
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = '\0';
    secret.clear();
}
