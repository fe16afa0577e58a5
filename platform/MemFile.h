#pragma once
// In-memory file in place of the framework's memory file: attached to
// existing bytes (read-only use, or fixed-size writing with no growth) or
// owning a buffer that grows in steps.
#include <cstddef>
#include <cstdint>

class CMemFile {
public:
    explicit CMemFile(unsigned growBytes = 1024);
    virtual ~CMemFile();
    CMemFile(const CMemFile&) = delete;
    CMemFile& operator=(const CMemFile&) = delete;

    // Attach existing bytes; with growBytes 0 the file never grows and its
    // length is the whole buffer. The caller keeps ownership.
    void Attach(unsigned char* buffer, size_t size, unsigned growBytes = 0);
    void Attach(const unsigned char* buffer, size_t size);  // read-only
    // Returns the buffer and leaves the file empty; a buffer the file
    // allocated itself (it grew) is then the caller's to free().
    unsigned char* Detach();

    size_t Read(void* out, size_t count);      // bytes read
    bool Write(const void* data, size_t count); // false: cannot grow, nothing written
    size_t Seek(size_t position);
    void SeekToBegin() { Seek(0); }
    size_t GetPosition() const { return m_nPosition; }
    size_t GetLength() const { return m_nLength; }
    const unsigned char* Data() const { return m_pBuffer; }

private:
    bool Grow(size_t needed);
    unsigned char* m_pBuffer = nullptr;
    size_t m_nBufferSize = 0;  // bytes allocated or attached
    size_t m_nLength = 0;      // bytes of content
    size_t m_nPosition = 0;
    unsigned m_nGrowBytes;
    bool m_bOwned = false;
    bool m_bReadOnly = false;
};
