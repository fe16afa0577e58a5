#pragma once
// The validation password for a scripted run, read from a private file so
// it never appears on a command line, in the environment or on the screen.
#include <string>

class CPasswordFile {
public:
    // The first line of `path` (without its CR/LF) into `password`. Refuses
    // a file that is not a regular file of ours, that others may read or
    // write, or whose first line is empty; `error` says why.
    static bool Read(const std::string& path, std::string& password, std::string& error);
    // Overwrites the text before it is released.
    static void Wipe(std::string& secret);
};
