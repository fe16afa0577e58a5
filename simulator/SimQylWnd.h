#pragma once
// The simulated instrument: the command interpreter, the record checks and
// the two timer-driven reply machines (flash monitor in master mode 100, RAM
// monitor in master mode 120). Parse only chooses a reply state; each
// OnTimer step writes at most one reply line to the sink. The boards Kolv,
// Vusk, Zib, Ulv and the monitors FMON, RMON: docs/glossary.md; the wizard's
// side of the line: docs/protocol.md.
//
// Everything but GetSnapshot runs on one thread (the worker that owns the
// object); GetSnapshot may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CIniFile2;

// Where reply lines go: the mailbox, a pseudo-terminal, a test recorder.
class ISimReplySink {
public:
    virtual ~ISimReplySink() = default;
    // `line` carries no line end; the sink appends CR LF.
    virtual void WriteReply(const std::string& line) = 0;
};

// What the simulator's window shows live; copied out under a lock.
struct SSimSnapshot {
    int nMasterMode = 100;
    bool bDownloadActive = false;
    int nDownloadTarget = 0;
    unsigned nRecordsTaken = 0;   // record lines accepted in the current or last download
    unsigned nRecordsRefused = 0; // of those, lines whose data could not be stored
    std::string strLastCommand;   // as received, line end included
    std::string strLastReply;     // without its CR LF
    unsigned nCommands = 0;       // texts parsed since start
    unsigned nReplies = 0;        // lines written since start
    unsigned nRecordLines = 0;    // record lines received since start, in or out of a download
};

// Motorola S-record checksum of hex text: complement of the byte sum.
uint8_t BChecksum(const std::string& hex);
// 16-bit sum of the hex byte pairs, no complement.
uint16_t WChecksum(const std::string& hex);

class CSimQylWnd {
public:
    enum Board { KOLV = 0, VUSK = 1, ZIB = 2, ULV = 3, BOARD_COUNT = 4 };

    struct SBoard {
        uint32_t dwTargetStart = 0;  // EPROM area
        uint32_t dwTargetStop = 0;
        uint32_t dwRamStart = 0;
        uint32_t dwRamStop = 0;
        uint32_t dwWfrmStart = 0;    // Kolv only
        uint32_t dwWfrmStop = 0;
    };

    // Reads the embedded configuration "CFGFILE" (type "INI"). A null sink
    // discards the replies until SetSink. Faults on the line are not the
    // instrument's business: put a CSimFaultFilter (SimFaultFilter.h) between
    // it and its sink.
    explicit CSimQylWnd(ISimReplySink* sink = nullptr);
    // Same, over configuration text given by the caller (tests, tools).
    CSimQylWnd(ISimReplySink* sink, const std::string& configText);
    ~CSimQylWnd();
    CSimQylWnd(const CSimQylWnd&) = delete;
    CSimQylWnd& operator=(const CSimQylWnd&) = delete;

    void SetSink(ISimReplySink* sink) { m_pSink = sink; }

    // One text from the line, line end included; sets the reply state.
    void Parse(std::string text);
    // One 100 ms timer step: the machine of the current master mode.
    void OnTimer(unsigned timerId = 1);
    void DoFMonStateMachine();
    void DoRMonStateMachine();

    // 1: handled (the reply state says how), 0: not an acceptable record.
    // Trims the line's trailing CR and LF once it is past the Intel hex tests.
    // Record data is stored only inside buffer[0, size).
    int ValidateSRecord(std::string& line, unsigned char* buffer, size_t size);

    // 16-bit sum of `words` big-endian words of the work buffer; bytes the
    // buffer does not hold count as zero (an erased image reads as zero).
    uint16_t ImageChecksum(size_t words) const;

    // The instrument is switched off and on: its boot loader restarts in
    // master mode 100 with no download running, and prints its prompt at
    // the next step. Option words and memory images are kept.
    void PowerCycle();

    SSimSnapshot GetSnapshot() const;

    // The firmware an upgrade brings, as the identity reports it ("2.03"):
    // once a whole master image has come in after "fla" (and the instrument
    // has booted it), the identity's master field reads `master`; once a
    // slave channel's stream has ended, that channel runs `slave`, and for
    // CH 01, the slave code in the master unit, the identity's slave field
    // reads it. Empty: an upgrade changes nothing (nobody said what it brings).
    void SetUpgradeVersions(const std::string& master, const std::string& slave);
    // Firmware that does not take: the master (and the channels whose bit
    // i is set, CH i+1) keep their old version after an upgrade.
    void SetStaleVersions(bool master, uint32_t channels);
    // What the instrument runs now.
    std::string MasterVersion() const { return m_strMasterVersion; }
    std::string ChannelVersion(int channel) const;  // channel 1..31
    // A version text as the identity carries it: digits, one point, digits.
    static bool IsVersionText(const std::string& text);
    static constexpr const char* kMasterVersionBefore = "1.08";
    static constexpr const char* kSlaveVersionBefore = "1.02";

    // A record line of either download: an S-record, an Intel hex record,
    // or one addressed to a slave channel ("@cc:...").
    static bool IsRecordLine(const std::string& text);

    // State, for the owner's display and for tests.
    int ReplyState() const { return m_nReplyState; }
    int DownloadActive() const { return m_bDownloadActive; }
    int DownloadTarget() const { return m_nDownloadTarget; }
    int MasterMode() const { return m_nMasterMode; }
    int VuskMode() const { return m_nVuskMode; }
    int ZibMode() const { return m_nZibMode; }
    int UlvMode() const { return m_nUlvMode; }
    int ReadOptionsPending() const { return m_bReadOptionsPending; }
    const SBoard& BoardTable(Board b) const { return m_aBoards[b]; }
    const std::list<uint32_t>& Options() const { return m_Options; }
    const std::vector<unsigned char>& WorkBuffer() const { return m_WorkBuffer; }
    bool HasWorkBuffer() const { return m_bHaveBuffer; }
    // False when the program embeds no "CFGFILE" (every address is then 0).
    bool HasConfiguration() const { return m_bHaveConfig; }

private:
    void Construct(const std::string& configText);
    void Write(const std::string& line);
    void Erase(uint32_t start, uint32_t stop, unsigned char marker);
    void WriteImageChecksum(uint32_t start, uint32_t stop, bool ramMonitorWords, bool report8001);
    void StartDownload(int target);
    uint32_t DownloadBase() const;
    void WriteStatusLine();
    void NoteCommand(const std::string& text);
    void FollowMasterImage(const std::string& text);
    void SlaveStreamEnded();

    int m_nReplyState = 0;
    int m_bDownloadActive = 0;
    int m_nDownloadTarget = 0;  // 1..9
    SBoard m_aBoards[BOARD_COUNT];
    std::unique_ptr<CIniFile2> m_pConfig;
    std::vector<unsigned char> m_WorkBuffer;  // image of the area last erased
    bool m_bHaveBuffer = false;
    bool m_bHaveConfig = false;
    std::list<uint32_t> m_Options;
    int m_bReadOptionsPending = 0;
    int m_nMasterMode = 100;
    int m_nVuskMode = 200;
    int m_nZibMode = 300;
    int m_nUlvMode = 400;

    ISimReplySink* m_pSink = nullptr;

    std::string m_strMasterVersion = kMasterVersionBefore;
    std::string m_astrChannelVersion[31];   // CH i+1; CH 01 is the identity's slave field
    std::string m_strUpgradeMaster;         // what a master image brings; empty: nothing
    std::string m_strUpgradeSlave;
    bool m_bStaleMaster = false;
    uint32_t m_dwStaleChannels = 0;         // bit i: CH i+1
    bool m_bMasterImageOpen = false;        // "fla" came; its S-records follow
    unsigned m_nMasterImageRecords = 0;     // data records of that image so far
    bool m_bMasterImageBad = false;         // one of them was no valid S-record
    int m_nEraseChannel = 0;                // the channel of the last "#cceerase"

    unsigned m_nRecordLines = 0;   // record lines received since start

    mutable std::mutex m_snapMutex;
    SSimSnapshot m_snap;
};
