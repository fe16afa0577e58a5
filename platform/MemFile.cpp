/*
 * Keeps a byte buffer with a shared read and write position, either lent by a caller or allocated
 * here. Write moves the position on and calls Grow when the buffer is too small; Grow may swap a
 * lent buffer for an owned copy. The ownership flag decides whether the destructor and Attach free
 * the buffer. The position never passes the length, so no unwritten gap can arise inside the
 * content.
 */
#include "platform/MemFile.h"

#include <cstdlib>
#include <cstring>

// Nothing is allocated until the first write; freeing the null pointer before that does nothing.
CMemFile::CMemFile(unsigned growBytes) : m_nGrowBytes(growBytes), m_bOwned(true) {}

CMemFile::~CMemFile()
{
    if (m_bOwned)
        std::free(m_pBuffer);
}

void CMemFile::Attach(unsigned char* buffer, size_t size, unsigned growBytes)
{
    // An owned buffer is released here, so pointers taken from Data() before the call are no
    // longer valid.
    if (m_bOwned)
        std::free(m_pBuffer);
    m_pBuffer = buffer;
    m_nBufferSize = buffer ? size : 0;
    // A fixed buffer is all content; a growable one starts empty and is
    // filled by writing.
    m_nLength = growBytes == 0 ? m_nBufferSize : 0;
    m_nPosition = 0;
    m_nGrowBytes = growBytes;
    m_bOwned = false;
    m_bReadOnly = false;
}

void CMemFile::Attach(const unsigned char* buffer, size_t size)
{
    Attach(const_cast<unsigned char*>(buffer), size, 0);
    // Set after the call because the other Attach clears it. This flag makes Write refuse, so the
    // bytes behind the cast are not changed.
    m_bReadOnly = true;
}

unsigned char* CMemFile::Detach()
{
    unsigned char* buffer = m_pBuffer;
    m_pBuffer = nullptr;
    m_nBufferSize = 0;
    m_nLength = 0;
    m_nPosition = 0;
    m_bOwned = true;  // an empty file that allocates its own buffer from now on
    m_bReadOnly = false;
    return buffer;
}

size_t CMemFile::Read(void* out, size_t count)
{
    if (m_nPosition >= m_nLength || count == 0)
        return 0;
    size_t n = m_nLength - m_nPosition;
    if (count < n)
        n = count;
    std::memcpy(out, m_pBuffer + m_nPosition, n);
    m_nPosition += n;
    return n;
}

bool CMemFile::Write(const void* data, size_t count)
{
    if (count == 0)
        return true;
    // The second test keeps position plus count from wrapping round to a small end.
    if (m_bReadOnly || count > SIZE_MAX - m_nPosition)
        return false;
    size_t end = m_nPosition + count;
    if (end > m_nBufferSize && !Grow(end))
        return false;
    std::memcpy(m_pBuffer + m_nPosition, data, count);
    m_nPosition = end;
    // Overwriting in the middle leaves the length alone; only writing past the end extends it.
    if (end > m_nLength)
        m_nLength = end;
    return true;
}

size_t CMemFile::Seek(size_t position)
{
    m_nPosition = position < m_nLength ? position : m_nLength;
    return m_nPosition;
}

bool CMemFile::Grow(size_t needed)
{
    // An attached buffer without a growth step has a fixed size.
    if (!m_bOwned && m_nGrowBytes == 0)
        return false;
    size_t size = needed;
    if (m_nGrowBytes != 0) {
        // Rounds up to whole steps: 1500 bytes at 1024 a step give 1 + 1 = 2 steps, or 2048 bytes.
        size_t steps = needed / m_nGrowBytes + (needed % m_nGrowBytes != 0);
        if (steps > SIZE_MAX / m_nGrowBytes)
            return false;
        size = steps * m_nGrowBytes;
    }
    unsigned char* grown;
    if (m_bOwned) {
        // On failure realloc leaves the old block valid, and m_pBuffer still points to it because
        // the result goes into a separate variable first.
        grown = static_cast<unsigned char*>(std::realloc(m_pBuffer, size));
        if (!grown)
            return false;
    } else {
        // The caller's buffer stays the caller's: continue in a copy we own.
        grown = static_cast<unsigned char*>(std::malloc(size));
        if (!grown)
            return false;
        if (m_nLength)
            std::memcpy(grown, m_pBuffer, m_nLength);
        m_bOwned = true;
    }
    m_pBuffer = grown;
    m_nBufferSize = size;
    return true;
}
