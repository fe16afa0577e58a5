#pragma once
// A port driver the test fills in: every write is recorded with the clock
// time it happened at, replies are queued by the test, and writes can be
// made to fail or the transmit queue to look busy.
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "transport/CommPort.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct CPortEvent {
    char kind;         // 'W' written, 'F' write failed, 'C' transmit cleared
    uint32_t tick;     // ms
    std::string bytes;
};

class CScriptedPort {
public:
    CScriptedPort();
    ~CScriptedPort();

    CommPort* Port() { return m_pPort; }
    // Open function handing out this port (install in g_pfnOpenPort).
    static CommPort* Open(int port, long baud, int parity, int dataBits, int stopBits);
    static CScriptedPort* s_pNext;

    void Reply(const std::string& text) { rx.push_back(text); }
    std::vector<std::string> Written() const;  // bytes of successful writes
    void ClearEvents() { events.clear(); }

    std::vector<CPortEvent> events;
    std::deque<std::string> rx;        // one chunk per block read
    int nFailWrites = 0;               // upcoming block writes that fail
    int nTxBusy = 0;                   // upcoming transmit-queue checks that answer busy
    // Bytes a block write takes at most (0: all). A shorter write answers
    // "Buffer full" and latches it, as the COM drivers do.
    unsigned nTakeAtMost = 0;
    std::string Bytes() const;         // every byte written, in order
    std::vector<long> speeds;          // SetParameters calls
    int nOpens = 0;
    int nCloses = 0;
    uint32_t dwOpenTick = 0;           // ms
    std::function<void(const std::string&)> onWrite;

    // Bytes that come in at a clock tick. A wait ends at the first one due
    // by its deadline (the manual clock moves on to it) and the bytes join
    // rx; with none due the clock moves on to the deadline.
    void ArriveAt(uint32_t tick, const std::string& text);
    std::deque<std::pair<uint32_t, std::string>> arrivals;  // by tick
    std::vector<CPortEvent> reads;     // 'R': bytes taken by each block read
    std::function<void()> onRead;
    std::function<void()> onWait;      // at the start of every wait

private:
    static CScriptedPort* Self(CommPort* port) { return static_cast<CScriptedPort*>(port->pDriverData); }
    static int OpWriteBlock(CommPort* port, const char* data, unsigned count);
    static int OpReadBlock(CommPort* port, char* buffer, unsigned capacity);
    static int OpTxUsed(CommPort* port);
    static int OpTxFree(CommPort* port);
    static int OpRxUsed(CommPort* port);
    static int OpClearTx(CommPort* port);
    static int OpSetParameters(CommPort* port, long baud, int parity, int dataBits, int stopBits);
    static int OpClose(CommPort* port);
    static int OpWaitReceive(CommPort* port, CEvent* wake, uint32_t deadline);
    CommPort* m_pPort;
};

// The engine with the port handed in directly and its protected state in view.
class CTestLink : public CInstrumentLink {
public:
    void AttachPort(CommPort* port) { m_pPort = port; }
    void DetachPort() { m_pPort = nullptr; }
    int QuietTrace() const { return m_bQuietTrace; }
    const std::string& LastLine() const { return m_strLastLine; }
    uint32_t LastSendTick() const { return m_dwLastSendTick; }
    const char* Command() const { return m_szCommand; }
    void SetResend(int flag, int count) { m_bResend = flag; m_nResendCount = count; }
    // The record text as it lies in the buffer, tail included.
    std::string RecordText() const
    {
        return std::string(reinterpret_cast<const char*>(m_RecordFile.Data()), m_RecordFile.GetLength());
    }
};
