#pragma once
// A small file that programs share under an exclusive lock (the run
// history, the mark of a run in progress). Created private to the user;
// only the user's own regular file is opened, never through a symbolic link.
// The lock belongs to the open file: it goes when the file is closed or the
// process ends, however it ends, so a lock that can be taken tells that no
// living program holds it.
#include <cstdint>
#include <string>

class CLockedFile {
public:
    CLockedFile() = default;
    ~CLockedFile() { Close(); }
    CLockedFile(const CLockedFile&) = delete;
    CLockedFile& operator=(const CLockedFile&) = delete;

    // 0, the system's error code, or kNotOwnFile (ErrorText tells each).
    // `create`: make the file when it is missing.
    int Open(const std::string& path, bool create = true);
    static constexpr int kNotOwnFile = -1;
    bool IsOpen() const { return m_hFile != kClosed; }
    void Close();  // releases the lock

    bool Lock();     // waits for the exclusive lock
    bool TryLock();  // false at once when another holds it
    void Unlock();

    bool ReadAll(std::string& data);
    // Up to `size` bytes from `offset` (fewer at the end); false on an error.
    bool ReadAt(uint64_t offset, size_t size, std::string& data);
    // The file's size in bytes; false on an error.
    bool Size(uint64_t& size);
    // At the end, in one write; flushed to the disk.
    bool Append(const std::string& data);
    // Cuts the file to `size` bytes.
    bool Truncate(uint64_t size);
    // The whole content replaced (cut to 0, then written).
    bool Rewrite(const std::string& data);

    static std::string ErrorText(int code);

private:
    static constexpr long long kClosed = -1;
    long long m_hFile = kClosed;  // descriptor or handle
};
