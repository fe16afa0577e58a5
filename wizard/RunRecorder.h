#pragma once
// The record of one wizard run, for a machine to read: what the pages did
// (steps, channels, records, re-sends, images), what the instrument said
// before and after, and how the run ended. Begun once the single-instance
// rule lets the run go on, ended by the front end with the exit code; kept
// meanwhile as a mark that an interrupted run leaves behind.
//
// Pages call it on the user-interface thread only; the progress stream of a
// terminal run follows it as a sink. What the instrument reports after a
// download, and what that proves, it reads from g_UpgradeFacts.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "transport/PortIdentity.h"

class CRunRecordStore;

// Step names in the record and the progress stream.
namespace RunStep {
constexpr const char* kIdentify = "identify";         // the test page's identity query
constexpr const char* kBootLoader = "boot-loader";    // the connect page: boot prompt, flash monitor
constexpr const char* kMaster = "master";             // the master stream and the boot after it
constexpr const char* kSlaveMonitor = "slave-monitor";  // one channel into its flash monitor
constexpr const char* kSlave = "slave";               // one channel's version query, erase and stream
}  // namespace RunStep

// Results of a step.
namespace StepResult {
constexpr const char* kDone = "done";
constexpr const char* kFailed = "failed";
constexpr const char* kNoAnswer = "no-answer";
constexpr const char* kLinkLost = "link-lost";
constexpr const char* kCancelled = "cancelled";
constexpr const char* kUnfinished = "unfinished";  // the run ended otherwise while it ran
}  // namespace StepResult

// What the record says of the version reported after a download.
namespace Verification {
constexpr const char* kVerified = "verified";        // the carried version is reported
constexpr const char* kMismatch = "mismatch";        // another version is reported
constexpr const char* kSentOnly = "sent-only";       // what is reported cannot prove it
constexpr const char* kNotChecked = "not-checked";   // nothing was compared
}  // namespace Verification

class CRunEventSink {
public:
    virtual ~CRunEventSink() = default;
    virtual void StepBegun(const std::string& step, int channel) { (void)step, (void)channel; }
    virtual void StepEnded(const std::string& step, int channel, const std::string& result, const std::string& cause)
    {
        (void)step, (void)channel, (void)result, (void)cause;
    }
    // The instrument answered its identity: `identity`, `maker`, `model`,
    // `serial`, `master_before`, `slave_before`, as the record has them.
    virtual void InstrumentKnown(const nlohmann::ordered_json& instrument) { (void)instrument; }
};

class CRunRecorder {
public:
    CRunRecorder();
    ~CRunRecorder();

    // --- set-up by the front end ----------------------------------------------
    void SetFrontEnd(const std::string& name);  // "window", "terminal", "passive"
    // --record DIR: a copy of each record there (overrides the setting).
    void SetDropFolder(const std::string& dir) { m_strDropOverride = dir; }
    // A record that cannot be written is said once through this (default:
    // standard error).
    void SetReporter(std::function<void(const std::string&)> reporter) { m_reporter = std::move(reporter); }
    bool HasReporter() const { return static_cast<bool>(m_reporter); }
    void SetSink(CRunEventSink* sink) { m_pSink = sink; }
    // The private folder (default: the log's); tests point it elsewhere.
    void SetFolder(const std::string& dir) { m_strFolder = dir; }

    // --- the run --------------------------------------------------------------
    // The run begins: id, start time, the mark; runs left interrupted are
    // finished first.
    void Begin();
    bool IsActive() const { return m_bActive; }
    const std::string& RunId() const { return m_strRunId; }
    // The run ends: the document, the history line, the drop copy. Open
    // steps end as cancelled or unfinished. `outcome` empty: judged from
    // what the pages did. Returns the document's path (empty when it could
    // not be written). Later calls do nothing.
    std::string End(int exitCode, const std::string& outcome = std::string(), const std::string& text = std::string());
    const std::string& RecordPath() const { return m_strRecordPath; }
    // The outcome judged from what the pages did ("upgraded", "nothing-asked",
    // "not-upgraded", "cancelled", ...), and a text for it.
    std::string JudgedOutcome(std::string* text = nullptr) const;

    // --- facts from the pages ---------------------------------------------------
    void BeginStep(const std::string& step, int channel = 0);
    // Ends the open step (nothing when none is open). Counts of the loaded
    // image's stream are taken from the link engine for stream steps.
    void EndStep(const std::string& result, const std::string& cause = std::string());
    // The instrument answered its identity (test page).
    void NoteIdentityBefore();
    // The operator's choice and the versions carried (versions page Next).
    void NoteAsked(bool master, bool slave, const unsigned char* channels, int count, float carriedMaster,
                   float carriedSlave);

    // The record as it stands (tests, the progress stream's end).
    nlohmann::ordered_json Record() const;
    // For tests: back to the state before Begin.
    void Reset();

private:
    struct SStep {
        std::string name;
        int channel = 0;
        int64_t started = 0;  // ms, UTC
        int64_t ended = 0;    // ms, 0 while open
        std::string result;
        std::string cause;
        bool bStream = false;
        int nSent = 0, nTotal = 0, nResends = 0;
        std::string strImageType, strImageName, strImageSha256;
    };

    void SnapshotPort();
    nlohmann::ordered_json InstrumentBefore() const;  // the record's "instrument", before fields only
    void FillVerification(nlohmann::ordered_json& step, const SStep& s) const;
    void Say(const std::string& problem);
    void SaveMark();
    SStep* OpenStep();
    SStep* LastStep(const std::string& name, int channel);
    const SStep* FailedStep() const;

    std::unique_ptr<CRunRecordStore> m_pStore;
    std::function<void(const std::string&)> m_reporter;
    CRunEventSink* m_pSink = nullptr;
    bool m_bActive = false;
    bool m_bEnded = false;
    bool m_bSaid = false;
    bool m_bMarked = false;
    std::string m_strFolder;
    std::string m_strDropOverride;
    std::string m_strDropFolder;  // in use for this run (checked at Begin)
    std::string m_strFrontEnd = "window";
    std::string m_strRunId;
    std::string m_strRecordPath;
    int64_t m_nStarted = 0, m_nEnded = 0;  // ms, UTC

    // Port, as the identify step found it.
    bool m_bPortKnown = false;
    bool m_bSimulated = false;
    int m_nPort = -1;
    CPortIdentity m_portId;
    // Instrument.
    std::string m_strIdentity;
    std::optional<float> m_masterBefore, m_slaveBefore;
    // Asked.
    bool m_bAsked = false, m_bMasterAsked = false, m_bSlaveAsked = false;
    std::vector<int> m_channels;
    std::optional<float> m_carriedMaster, m_carriedSlave;

    std::vector<SStep> m_steps;
    // The end.
    std::string m_strOutcome, m_strText;
    std::optional<int> m_exitCode;
};

// The running wizard's recorder.
CRunRecorder& RunRecorder();
