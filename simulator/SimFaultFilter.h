#pragma once
// The fault mode on the line between the simulated instrument and its sink:
// the owner passes every received text through Take before the instrument
// parses it, calls Step at the start of each 100 ms timer step, and gives the
// instrument the filter as its sink. With no faults every line goes through
// unchanged. Worker thread only, except RecordLines and Muted.
#include "simulator/SimFaults.h"
#include "simulator/SimQylWnd.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// A line that carries raw bytes as well as reply lines (mailbox, pty, test
// ports): what the filter writes to.
class ISimLineSink : public ISimReplySink {
public:
    // Written as they stand, no line end added.
    virtual void WriteBytes(const std::string& bytes) = 0;
};

class CSimFaultFilter : public ISimReplySink {
public:
    // Takes its faults from VORLANE_SIM_FAULTS (FaultError says when that
    // list was refused).
    explicit CSimFaultFilter(ISimLineSink* out = nullptr);

    void SetSink(ISimLineSink* out) { m_pOut = out; }
    void SetFaults(const CSimFaults& faults);
    const CSimFaults& Faults() const { return m_faults; }
    const std::string& FaultError() const { return m_strFaultError; }

    // A text from the line; false when the instrument must not take it (a
    // mute fault struck: the text is lost as with an instrument that hangs).
    bool Take(const std::string& text);
    // Start of a timer step: held lines that are due go out.
    void Step();

    // From the instrument: one reply line, without its line end.
    void WriteReply(const std::string& line) override;

    // A mute fault struck: the owner stops reading the line.
    bool Muted() const { return m_bMuted.load(); }
    // A close-after-records fault struck: the owner takes the line away.
    bool LineClosed() const { return m_bLineClosed; }
    unsigned RecordLines() const { return m_nRecordLines.load(); }
    // Record lines the instrument got (a swallowed one is not among them),
    // and how many different texts those were: a line sent again counts once.
    unsigned RecordLinesTaken() const { return m_nRecordLinesTaken.load(); }
    unsigned DifferentRecordLines() const { return m_nDifferentRecordLines.load(); }

private:
    struct SChunk {
        std::string strText;
        bool bLine;  // a reply line (the sink adds CR LF), else raw bytes
    };
    struct SHeld {
        uint32_t dwDue;  // clock ms
        std::vector<SChunk> chunks;
    };
    void Send(const std::vector<SChunk>& chunks);
    std::string Noise(size_t length);

    ISimLineSink* m_pOut = nullptr;
    CSimFaults m_faults;
    std::string m_strFaultError;
    unsigned m_nRepliesMade = 0;           // reply lines the instrument made since start
    std::atomic<unsigned> m_nRecordLines{0};  // record lines received since start
    unsigned m_nReplyRecord = 0;           // the record line the next reply answers, 0: none
    bool m_bSilent = false;
    bool m_bLineClosed = false;
    std::atomic<bool> m_bMuted{false};
    uint32_t m_dwNoise = 0x2545F491u;      // noise generator state, fixed seed
    std::vector<SHeld> m_held;
    std::atomic<unsigned> m_nRecordLinesTaken{0};
    std::atomic<unsigned> m_nDifferentRecordLines{0};
    std::set<std::string> m_recordTexts;  // every record line the instrument got
    const CSimFaultRule* m_pChatter = nullptr;  // armed chatter, if any
    uint32_t m_dwChatterDue = 0;                // clock ms of its next burst
};
