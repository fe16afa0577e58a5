#pragma once
// Reading a file that holds a secret: only when it is a regular file of our
// own that nobody else can read or change, judged on the open file so that
// what is read is what was checked.
#include <string>

enum PrivateFileResult {
    PRIVATE_FILE_READ,         // `data` holds what was read
    PRIVATE_FILE_UNOPENED,     // `detail`: the system's reason
    PRIVATE_FILE_NOT_REGULAR,
    PRIVATE_FILE_NOT_OURS,
    PRIVATE_FILE_SHARED,       // `detail`: what it allows and how to make it private
};

// Reads at most `maxBytes`, stopping after the first line feed.
PrivateFileResult ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& data, std::string& detail);
