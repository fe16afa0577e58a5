/*
 * Passes text between two sides through a shared block with an in half and an out half. Methods
 * that touch the block follow one pattern: GetBuffer, work only if it gave a pointer, then
 * ReleaseBuffer in either case. TakeText copies and clears within one such pair, so text is not
 * handed out twice. The in half is measured back from its end because it may carry NULs, the out
 * half up to its first NUL. The send event only signals; the text itself stays in the block.
 */
#include "transport/mailbox/SerialSimMMF.h"

#include <algorithm>
#include <cstring>

CSerialSimMMF* g_pSerialSimMMF = nullptr;

namespace {
// Length of a buffer's text; the last byte always counts as its end, so a
// block spoilt by the other side can never make us read past the half.
size_t TextLength(const char* half) { return strnlen(half, CSerialSimMMF::kMaxText); }
// The in buffer's text runs to its last non-NUL byte.
size_t InLength(const char* half)
{
    // Scans back from the last usable byte: A, NUL, B followed by zeros measures 3, where a search
    // for the first NUL would give 1.
    size_t n = CSerialSimMMF::kMaxText;
    while (n > 0 && half[n - 1] == '\0')
        --n;
    return n;
}
}  // namespace

CSerialSimMMF::CSerialSimMMF() : CMemoryMappedFile("SerialSimMMF", 0)
{
    // The block is cleared only when SetFileSize returns 1; otherwise its content stays as found.
    if (SetFileSize(kBlockSize) == 1)
        Init();
    m_hSendEvent.Open("SERIALSIMSENDEVENT", true, false);
    m_SendThread.m_pMailbox = this;
}

CSerialSimMMF::~CSerialSimMMF()
{
    // The thread holds a pointer back to this object, so it is stopped before the event closes and
    // the members are destroyed.
    m_SendThread.Stop(1);
    m_hSendEvent.Close();
}

void CSerialSimMMF::Init()
{
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize)))
        std::memset(p, 0, kBlockSize);
    ReleaseBuffer();
}

void CSerialSimMMF::ClearBuffer(uint32_t offset)
{
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize)))
        std::memset(p + offset, 0, kBufferSize);
    ReleaseBuffer();
}

std::string CSerialSimMMF::TakeText(uint32_t offset)
{
    std::string text;
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize))) {
        // The explicit length lets NULs inside a reply survive the copy.
        text.assign(p + offset, offset == kInOffset ? InLength(p + offset) : TextLength(p + offset));
        std::memset(p + offset, 0, kBufferSize);
    }
    ReleaseBuffer();
    return text;
}

int CSerialSimMMF::ReadInBuffer(std::string& out)
{
    out.clear();
    if (!g_pSerialSimMMF)
        return 0;
    out = g_pSerialSimMMF->TakeText(kInOffset);
    return out.empty() ? 0 : 1;
}

std::string CSerialSimMMF::ReadOutBuffer()
{
    return g_pSerialSimMMF ? g_pSerialSimMMF->TakeText(kOutOffset) : std::string();
}

void CSerialSimMMF::EraseInBuffer()
{
    if (g_pSerialSimMMF)
        g_pSerialSimMMF->ClearBuffer(kInOffset);
}

void CSerialSimMMF::EraseOutBuffer()
{
    if (g_pSerialSimMMF)
        g_pSerialSimMMF->ClearBuffer(kOutOffset);
}

void CSerialSimMMF::ClearOutBuffer() { ClearBuffer(kOutOffset); }

void CSerialSimMMF::WriteInBuffer(const char* a, const char* b)
{
    // Room for b is set aside first and a gets what is left: with a two-character b, an a of 3000
    // characters is cut to 2045.
    size_t lb = b ? std::min<size_t>(std::strlen(b), kMaxText) : 0;
    size_t la = a ? std::min<size_t>(std::strlen(a), kMaxText - lb) : 0;
    std::string bytes;
    bytes.reserve(la + lb);
    bytes.append(a ? a : "", la).append(b ? b : "", lb);
    WriteInBytes(bytes);
}

void CSerialSimMMF::WriteInBytes(const std::string& bytes)
{
    CSerialSimMMF* box = g_pSerialSimMMF;
    if (!box)
        return;
    const size_t n = std::min<size_t>(bytes.size(), kMaxText);
    if (char* p = static_cast<char*>(box->GetBuffer(kBlockSize))) {
        char* in = p + kInOffset;
        std::memcpy(in, bytes.data(), n);
        // Without this fill, the tail of a longer earlier reply would be measured as part of the
        // new one. As n is at most 2047, at least one zero follows the text.
        std::memset(in + n, 0, kBufferSize - n);
    }
    box->ReleaseBuffer();
}

int CSerialSimMMF::TakeInText(char* buffer, unsigned capacity, unsigned* count)
{
    *count = 0;
    int result = -1;
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize))) {
        char* in = p + kInOffset;
        size_t len = InLength(in);
        // An empty in buffer, a capacity of 0 or a null buffer changes nothing in the block and
        // returns -1.
        if (len > 0 && capacity > 0 && buffer) {
            size_t n = std::min<size_t>(len, capacity);
            std::memcpy(buffer, in, n);
            // A completely filled buffer gets no terminator, so the caller must go by *count, as
            // it must for replies with NULs inside.
            if (n < capacity)
                buffer[n] = '\0';
            // What did not fit waits for the next read instead of being lost.
            size_t rest = len - n;
            // The ranges may overlap, hence memmove. With 100 characters waiting and a capacity of
            // 64, 36 move to the front and the 2012 bytes behind them are cleared.
            std::memmove(in, in + n, rest);
            std::memset(in + rest, 0, kBufferSize - rest);
            *count = static_cast<unsigned>(n);
            result = 0;
        }
    }
    ReleaseBuffer();
    return result;
}

int CSerialSimMMF::AppendOutText(const char* text, unsigned count)
{
    int result = -9;
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize))) {
        char* out = p + kOutOffset;
        size_t len = TextLength(out);
        // Room is judged by count, not by where a NUL might end the text: with 2040 characters
        // waiting, a count of 10 is refused even for a text of 3. The subtraction cannot wrap,
        // since TextLength stops at 2047.
        if (kMaxText - len >= count) {
            // Never more than `count`, even when the text runs on without a NUL.
            size_t n = text ? strnlen(text, count) : 0;
            std::memcpy(out + len, text, n);
            out[len + n] = '\0';
            result = 0;
        }
    }
    ReleaseBuffer();
    return result;
}

int CSerialSimMMF::AppendOutChar(int ch)
{
    int result = -1;
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize))) {
        char* out = p + kOutOffset;
        size_t len = TextLength(out);
        // The last character accepted goes to index 2045 and its NUL to 2046, so this path fills
        // the half to 2046 characters, one fewer than AppendOutText can.
        if (len >= kMaxText - 1) {
            result = -9;
        } else {
            out[len] = static_cast<char>(ch);
            out[len + 1] = '\0';
            result = 0;
        }
    }
    ReleaseBuffer();
    return result;
}

int CSerialSimMMF::FirstOutChar(bool remove)
{
    int result = -1;
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize))) {
        char* out = p + kOutOffset;
        size_t len = TextLength(out);
        if (len == 0) {
            result = -8;
        } else {
            // The cast keeps high bytes positive: 0xFF comes back as 255 and cannot be mistaken
            // for a negative error code.
            result = static_cast<unsigned char>(out[0]);
            if (remove) {
                // Moves the other len - 1 characters down and clears everything behind them: "ABC"
                // becomes "BC", with zeros from index 2 on.
                std::memmove(out, out + 1, len - 1);
                std::memset(out + len - 1, 0, kBufferSize - (len - 1));
            }
        }
    }
    ReleaseBuffer();
    return result;
}

int CSerialSimMMF::OutTextLength()
{
    // Stays -1 when the block cannot be reached, which SimTxFree and SimTxUsed tell apart from 0
    // for an empty buffer.
    int result = -1;
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize)))
        result = static_cast<int>(TextLength(p + kOutOffset));
    ReleaseBuffer();
    return result;
}

int CSerialSimMMF::InTextLength()
{
    int result = -1;
    if (char* p = static_cast<char*>(GetBuffer(kBlockSize)))
        result = static_cast<int>(InLength(p + kInOffset));
    ReleaseBuffer();
    return result;
}

// Text has to be in the out buffer before this call, the order SimWriteBlock keeps, or the woken
// reader may find nothing.
void CSerialSimMMF::SetSendEvent() { m_hSendEvent.Set(); }

void CSerialSimMMF::ResetSendEvent() { m_hSendEvent.Reset(); }

bool CSerialSimMMF::IsSendEventSet() const { return m_hSendEvent.IsSet(); }

bool CSerialSimMMF::WaitSendEvent(uint32_t ms) { return m_hSendEvent.Wait(ms); }

void CSerialSimMMF::InterruptSendWait() { m_hSendEvent.Interrupt(); }
