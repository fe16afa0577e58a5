#pragma once
// The one object that talks to the instrument. Pages request operations and
// poll IsIdle/HasTimedOut; the link thread runs ReceiveStep and SendStep.
// Two 14-bit sets drive it: operations requested and not yet sent, and
// operations sent whose reply has not yet been recognised. What each code
// sends and awaits, the record pass and the re-send rule: docs/protocol.md.
#include "foundation/MemFile2.h"
#include "link/OperationCatalogue.h"
#include "transport/SerialConnection.h"

#include <bitset>
#include <cstdint>
#include <string>

class CEvent;

enum LinkOp {
    OP_IDENTIFY = 0,
    OP_BOOT_PROMPT = 1,
    OP_BOOT_PROMPT_REPLY = 2,
    OP_ENTER_FMON = 3,
    OP_ENTER_FMON_REPLY = 4,
    OP_START_DOWNLOAD = 5,
    OP_SEND_RECORDS = 6,
    OP_SLAVE_UPGRADE = 7,
    OP_SLAVE_UPGRADE_REPLY = 8,
    OP_SLAVE_BOOT = 9,
    OP_SLAVE_BOOT_REPLY = 10,
    OP_SLAVE_VERSION = 11,
    OP_SLAVE_VERSION_REPLY = 12,
    OP_SLAVE_ERASE = 13,
    LINK_OP_COUNT = 14
};

enum LinkFlagSet { LINK_REQUESTED = 0, LINK_AWAITING = 1 };

// What the wizard variants do differently on the link; the variant
// descriptor sets it at start-up.
struct CLinkVariant {
    // "PN:" also completes the slave version query.
    bool bSlaveVersionAcceptsPN = true;
};

class CInstrumentLink : public CSerialConnection {
public:
    CInstrumentLink();
    ~CInstrumentLink() override;  // frees the record text; does not close the port

    // Pages.
    void Reset();
    int IsIdle();
    int HasTimedOut();
    void RequestIdentity();
    void RequestBootPrompt();
    void RequestFlashMonitor();
    void StartRecordStream();
    void SetChannel(int channel);
    int GetChannel();
    void RequestSlaveUpgrade();
    void RequestSlaveBoot();
    void RequestSlaveVersion();
    int GetRecordCount();  // as the loaded image's header announces it
    int GetLinesSent();
    int GetLinesHeld();    // record lines the loaded image really holds
    // 1 once the stream of the loaded image is done: every record line went
    // out and, for a slave channel, was acknowledged; for the master, the
    // instrument was heard after the end record, or kEndRecordQuiet passed
    // without a word (EndRecordUnanswered). 0 from each load and request of
    // a stream until then. Necessary for a download, never sufficient: the
    // master counts only once it reports the new version after its boot.
    int IsStreamComplete();
    // While held no record line goes out (a line already out still takes
    // its reply, and one left unanswered is sent again on release) and the
    // stream's own time-outs do not run. Released by 0, a Reset or a new
    // stream.
    void HoldStream(int hold);
    int IsStreamHeld();
    // 1 when the master's flash monitor said nothing after the end record.
    int EndRecordUnanswered();
    void GetVersions(float& master, float& slave);
    // The last line accepted as the identity reply ("" before the first).
    std::string GetIdentity();
    // The line that answered the latest slave version query ("" until it
    // came), line end trimmed.
    std::string GetSlaveVersionReply();
    // Puts back versions taken with GetVersions (a later identity query
    // replaces them).
    void SetVersions(float master, float slave);
    void AddUpgradeFlags(int bits);
    void GetUpgradeFlags(int& flags);
    int ClearFlash();  // 1 written, 0 not

    // Load an image's record text, then request op 5 / op 13. 0 when the
    // image could not be built: nothing is requested, the record text is
    // empty and GetLastBuildError says why.
    int StartMasterDownload();
    int StartSlaveDownload();
    int BuildSRecordLines(const char* type, const char* baseName);   // 1 built, 0 failed
    int BuildHexRecordLines(const char* type, const char* baseName);  // 1 built, 0 failed
    std::string GetLastBuildError();

    void SetVariant(const CLinkVariant& variant);
    CLinkVariant GetVariant();

    // Link thread.
    void SendStep();
    void ReceiveStep();
    void ParseReply(const std::string& line);

    // Flag sets; an index outside 0..13 throws std::out_of_range.
    void SetFlag(int op, LinkFlagSet set);  // releases the lock, then yields
    int TestFlag(int op, LinkFlagSet set);
    void ClearFlag(int op, LinkFlagSet set);
    int FindFirstFlag(LinkFlagSet set);     // lowest code, -1 when none
    int AnyAwaited();

    // The link thread's wake event, set by every request (null: none).
    void SetWakeEvent(CEvent* wake);

    // Opt-in trace (setting "Trace", option --trace): every received line's
    // fate goes into the log, with the rule that took it or why it was
    // dropped, and each re-send of a slave record line.
    void SetTrace(int on);
    int IsTracing();
    static constexpr const char* kTraceSection = "Settings";
    static constexpr const char* kTraceKey = "Trace";

    // Master stream: ms until the next record line may leave (0: it may now,
    // or no master stream runs). The link thread sets its beat by it.
    uint32_t NextLineDelay();

    int IsSlaveImage();
    int GetResendFlag();
    int GetResendCount();
    // Record lines sent again in the loaded image's stream (no answer in
    // time, or a write that failed); 0 from each load.
    int GetResendTotal();
    // The loaded image as carried: its resource name ("FLASH_DEMO") and the
    // SHA-256 of its packed bytes; empty before a load or after a failed one.
    void GetImageIdentity(std::string& name, std::string& sha256);

    static constexpr uint32_t kReplyTimeout = 20000;  // ms
    static constexpr uint32_t kResendAfter = 2000;    // ms
    static constexpr int kMaxResends = 3;             // re-sends beyond this reset the count
    // The instrument confirms a slave erase with "!" and takes records only
    // from its next 100 ms step on (">OK"); a record line sooner is refused
    // and the download never begins: a stream starts this long after the "!".
    static constexpr uint32_t kEraseSettle = 300;     // ms
    static constexpr uint32_t kReopenSettle = 500;    // ms after a port opened again, as after the first open
    // How long the master stream listens for a word after its end record.
    static constexpr uint32_t kEndRecordQuiet = 5000;  // ms
    // The instrument programs its flash while the next master line comes in
    // and acknowledges none: consecutive master lines leave at least this far apart.
    static constexpr uint32_t kMasterLineGap = 10;    // ms

    // Profile setting of the clear-flash access code.
    static constexpr const char* kAccessCodeSection = "Settings";
    static constexpr const char* kAccessCodeKey = "ClearFlashCode";
    static constexpr const char* kDefaultAccessCode = "4711";

    int m_bNoPresence;  // set and read by the pages; the engine never reads it

protected:
    unsigned char* m_pRecordText;
    CMemFile2 m_RecordFile;
    int m_nRecordCount;
    int m_nLinesSent;
    float m_fMasterVersion;
    float m_fSlaveVersion;
    std::string m_strIdentity;  // the last identity reply, line end trimmed
    std::string m_strSlaveVersionReply;
    int m_bSlaveImage;
    int m_nChannel;
    char m_szCommand[100];
    int m_bResend;
    int m_nResendCount;
    std::string m_strLastLine;
    int m_nUpgradeFlags;
    uint32_t m_dwLastSendTick;  // ms
    std::bitset<LINK_OP_COUNT> m_Requested;
    std::bitset<LINK_OP_COUNT> m_Awaiting;

    // The last record write failed: the next pass sends m_strLastLine again.
    int m_bRepeatLine;
    uint32_t m_dwStreamProgressTick;  // ms: stream requested, master line out, slave line answered
    uint32_t m_dwLastLineTick;        // ms: the latest master record line left
    int m_bLineOut;                   // a master record line has left since the stream was requested
    CEvent* m_pWakeEvent = nullptr;   // the running link thread's; requests set it
    int m_nLinesStored;       // record lines the loaded image holds
    int m_bStreamComplete;
    int m_bEndRecordUnanswered;
    int m_bStreamHeld;
    CLinkVariant m_Variant;
    std::string m_strLastBuildError;
    std::string m_strLastReply;  // the last line received, for the time-out's log line
    int m_nResendTotal = 0;
    std::string m_strImageName;
    std::string m_strImageSha256;
    int m_bAnyReply;
    uint32_t m_dwLastReplyTick;  // ms: when m_strLastReply came
    int m_bTrace;
    // The time-out already logged: the stamp it ran from (0/1 flag beside).
    int m_bTimeoutLogged;
    uint32_t m_dwTimeoutStamp;  // ms

private:
    std::bitset<LINK_OP_COUNT>& Flags(LinkFlagSet set);
    int Write(const char* text);
    void MarkSent(int requested, int awaited);  // request cleared, reply awaited (-1: none)
    void RecordPass();
    uint32_t MasterLineDelay();  // lock held
    int SendSlaveBootCommand();
    int SendScriptStep(const CSendStep& step, int channel);
    const char* ParseRecordReply(ReplyAction action);  // what became of the line, for the trace
    void LogTimeout(int awaited, uint32_t stamp);
    void TraceLine(const std::string& line, const char* fate);
    void LogUnwritten(int requested, uint32_t since);  // once per run of failing writes
    bool EndRecordSent() const;  // under the lock
    int BuildRecordLines(const char* type, const char* baseName, bool slave);
    void ReplaceRecordText(unsigned char* text, size_t size);
};

extern CInstrumentLink g_InstrumentLink;
