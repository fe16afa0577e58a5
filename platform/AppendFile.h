#pragma once
// A file that lines are only ever appended to (the run log): created private
// to the user, each Append one system write, so lines of several writers
// never mix. Only the user's own regular file is opened: never through a
// symbolic link, never a device, a FIFO or another user's file.
#include <cstddef>
#include <string>

class CAppendFile {
public:
    CAppendFile() = default;
    ~CAppendFile() { Close(); }
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;

    // 0, the system's error code, or kNotOwnFile (ErrorText tells each).
    int Open(const std::string& path);
    static constexpr int kNotOwnFile = -1;
    bool IsOpen() const { return m_hFile != kClosed; }
    // false when not all of it went out (the file is flushed then).
    bool Append(const char* data, size_t size);
    void Close();

    // The system's text for an Open error code; may be empty.
    static std::string ErrorText(int code);

private:
    static constexpr long long kClosed = -1;
    long long m_hFile = kClosed;  // descriptor or handle
};
