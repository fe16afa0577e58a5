#pragma once
// The mailbox between the wizard and the simulator: one 4096-byte shared
// block, guarded by its named lock, and the send event the wizard sets after
// each write. docs/protocol.md, "The mailbox", tells both sides' use of it.
//
//   bytes    0..2047  in buffer:  simulator -> wizard, the latest reply line
//   bytes 2048..4095  out buffer: wizard -> simulator, text not yet taken
//
// Each buffer holds one NUL-terminated 8-bit text of at most 2047
// characters; empty when its first byte is NUL; cleared with 2048 zeros.
// The in buffer also carries NUL bytes inside a reply (a line can bring
// them): its text runs to its last non-NUL byte, and every write clears the
// rest of the half.
//
// The text operations of the original interface (ReadInBuffer, ReadOutBuffer,
// EraseInBuffer, EraseOutBuffer, WriteInBuffer) act on the program's one
// mailbox, g_pSerialSimMMF, and do nothing (empty text) while it is null;
// the rest act on the object they are called on.
//
// The simulator's worker waits for the wizard with WaitSendEvent(ms), one
// slice at a time (at most up to its next timer step, then it looks at its
// own wake event and stop flag); InterruptSendWait() from another thread of
// the same program ends a wait at once.
#include "foundation/MemoryMappedFile.h"
#include "platform/ipc/NamedEvent.h"
#include "transport/mailbox/SimSendThread.h"

#include <cstdint>
#include <string>

class CSerialSimMMF : public CMemoryMappedFile {
public:
    static constexpr uint32_t kBlockSize = 4096;    // bytes
    static constexpr uint32_t kBufferSize = 2048;   // bytes per half
    static constexpr uint32_t kInOffset = 0;
    static constexpr uint32_t kOutOffset = 2048;
    static constexpr uint32_t kMaxText = 2047;      // characters before the NUL

    CSerialSimMMF();
    ~CSerialSimMMF() override;

    void Init() override;  // clears all 4096 bytes

    // Takes the in buffer's text (clearing it); non-zero when not empty.
    int ReadInBuffer(std::string& out);
    // Takes the out buffer's text (clearing it).
    std::string ReadOutBuffer();
    void EraseInBuffer();
    void EraseOutBuffer();
    // Replaces the in buffer with a then b; an over-long a is cut so that b
    // (the line end) still fits, and nothing goes past the buffer.
    void WriteInBuffer(const char* a, const char* b);
    // Replaces the in buffer with these bytes, NULs included (NULs at the
    // very end are not told from the clear rest); cut at 2047.
    void WriteInBytes(const std::string& bytes);

    // Wizard side, used by the simulated port.
    // Moves at most `capacity` characters of the in text to `buffer` (NUL
    // after them when there is room) and keeps the rest for the next call;
    // *count is what was moved. 0, or -1 when there was nothing.
    int TakeInText(char* buffer, unsigned capacity, unsigned* count);
    // Appends up to `count` characters of `text` (stopping at a NUL) when
    // 2047 minus the out text's length is at least `count`: 0, else -9.
    int AppendOutText(const char* text, unsigned count);
    // Appends one character while the out text holds fewer than 2046: 0, else -9.
    int AppendOutChar(int ch);
    // The first out character (0..255), removed when `remove`; -8 when empty.
    int FirstOutChar(bool remove);
    int OutTextLength();   // -1 when the block is missing
    int InTextLength();    // the reply not yet taken; -1 when the block is missing
    void ClearOutBuffer(); // this object's out buffer, whatever g_pSerialSimMMF is

    // The send event.
    void SetSendEvent();
    void ResetSendEvent();
    bool IsSendEventSet() const;
    bool WaitSendEvent(uint32_t ms);  // true when signalled within ms clock milliseconds
    void InterruptSendWait();
    // Block, lock and event all there.
    bool IsUsable() const { return m_pView != nullptr && IsOpen() && m_hSendEvent.IsOpen(); }

    CNamedEvent m_hSendEvent;
    CSimSendThread m_SendThread;

private:
    void ClearBuffer(uint32_t offset);
    std::string TakeText(uint32_t offset);
};

// The program's one mailbox, or null.
extern CSerialSimMMF* g_pSerialSimMMF;
