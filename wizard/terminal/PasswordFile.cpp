/*
 * Reads a secret from the first line of a file and clears the buffers it passed through. A failed
 * read leaves the password empty and puts the reason in the error text.
 */
#include "wizard/terminal/PasswordFile.h"

#include "platform/Format.h"
#include "platform/PrivateFile.h"

namespace {

constexpr size_t kMaxBytes = 4096;  // a password line and nothing longer

}  // namespace

bool CPasswordFile::Read(const std::string& path, std::string& password, std::string& error)
{
    password.clear();
    std::string data, detail;
    switch (ReadPrivateFile(path, kMaxBytes, data, detail)) {
    case PRIVATE_FILE_READ:
        break;
    case PRIVATE_FILE_UNOPENED:
        error = Format("cannot open the password file %s: %s", path.c_str(), detail.c_str());
        return false;
    case PRIVATE_FILE_NOT_REGULAR:
        error = Format("the password file %s is not a regular file", path.c_str());
        return false;
    case PRIVATE_FILE_NOT_OURS:
        error = Format("the password file %s belongs to another user; use a file of your own", path.c_str());
        return false;
    case PRIVATE_FILE_SHARED:
        error = Format("the password file %s can be read or changed by others%s", path.c_str(), detail.c_str());
        return false;
    }
    // Either character ends the line, so "abc\r\nxyz" yields "abc"; a file without a line end is
    // taken whole.
    size_t end = data.find_first_of("\r\n");
    if (end == std::string::npos)
        end = data.size();
    password.assign(data, 0, end);
    // Wiped ahead of the empty check, so that both ways out leave no file text in this buffer.
    Wipe(data);
    if (password.empty()) {
        error = Format("the first line of the password file %s is empty", path.c_str());
        return false;
    }
    return true;
}

void CPasswordFile::Wipe(std::string& secret)
{
    // Writes through a volatile pointer must be carried out; plain ones could be dropped as dead
    // stores ahead of clear().
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = '\0';
    secret.clear();
}
