/*
 * Collects the facts of one wizard run in memory and turns them into a JSON record. Begin picks
 * the folders, prepares the store and leaves a mark there. Each step or fact noted after that
 * changes the members and rewrites the mark through SaveMark, with Record building the whole
 * document anew. End closes an open step, settles the outcome, has the store finish the record and
 * writes a copy to the drop folder if one is in use. What the instrument reported after a download
 * is read from g_UpgradeFacts whenever a record is built or an outcome judged.
 */
#include "wizard/RunRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "foundation/LogFile.h"
#include "foundation/RunRecordStore.h"
#include "foundation/UtcTime.h"
#include "link/InstrumentLink.h"
#include "link/LinkProtocol.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/SystemInfo.h"
#include "transport/SimulatedPort.h"
#include "wizard/UpgradeFacts.h"
#include "wizard/Variant.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardState.h"

using json = nlohmann::ordered_json;

namespace {

constexpr int kRecordVersion = 1;
constexpr const char* kDropSetting = "RecordFolder";

// Versions are two-decimal numbers held as floats: written as such.
json Version(const std::optional<float>& v)
{
    // No value is written as null, so a reader can tell an unknown version from 0.
    if (!v)
        return nullptr;
    // Widening a float shows its error: 2.3f becomes 2.29999995. Times 100 and rounded that is
    // 230, and divided by 100 it is written as 2.3.
    return std::round(static_cast<double>(*v) * 100.0) / 100.0;
}

// Both branches must be json for the conditional to have one type.
json Text(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// A reply line as received ends in the instrument's CR.
std::string Line(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// Milliseconds in, seconds out: 1500 ms apart gives 1.5.
double Seconds(int64_t from, int64_t to) { return static_cast<double>(to - from) / 1000.0; }

// The comparison is by content, as one side is a std::string. Steps that pass here get line
// counts, an image and a verification in the record.
bool IsStream(const std::string& step) { return step == RunStep::kMaster || step == RunStep::kSlave; }

}  // namespace

// What the instrument reported after a stream step, and what that proves:
// the one place the record takes verification from.
void CRunRecorder::FillVerification(json& step, const SStep& s) const
{
    const CUpgradeFacts& facts = g_UpgradeFacts;
    // The three defaults come first so that the keys are present in each stream step, and in the
    // same order, whichever branch follows.
    step["version_after"] = nullptr;
    step["answer_after"] = nullptr;
    step["verification"] = Verification::kNotChecked;
    if (s.name == RunStep::kMaster && facts.bMasterAnswered) {
        step["version_after"] = Version(facts.fMasterAfter);
        step["answer_after"] = Text(Line(facts.strIdentityAfter));
        // Verified is tested before the mismatch. An answer that sets neither flag stays
        // not-checked, though its version and text are still written.
        step["verification"] = facts.bMasterVerified     ? Verification::kVerified
                               : facts.bMasterNotRunning ? Verification::kMismatch
                                                         : Verification::kNotChecked;
    } else if (s.name == RunStep::kSlave && s.channel >= 1 && s.channel <= kChannelCount &&
               facts.anChannel[s.channel - 1] == CUpgradeFacts::CHANNEL_SENT) {
        // The channel answers from its flash monitor: sent, not provable.
        step["answer_after"] = Text(Line(facts.astrChannelAnswer[s.channel - 1]));
        // Channels count from 1 and the arrays from 0, so channel 3 reads index 2; the range test
        // in the condition must stay ahead of that access. version_after stays null here.
        step["verification"] = Verification::kSentOnly;
    }
}

CRunRecorder& RunRecorder()
{
    // Built on the first call, so it does not depend on the order in which other globals are
    // constructed.
    static CRunRecorder recorder;
    return recorder;
}

// Defined here and not in the header because the unique_ptr member needs the complete
// CRunRecordStore type to delete it, and the header only declares that class.
CRunRecorder::CRunRecorder() = default;
CRunRecorder::~CRunRecorder() = default;

void CRunRecorder::SetFrontEnd(const std::string& name) { m_strFrontEnd = name; }

void CRunRecorder::Reset()
{
    // The front end's set-up (name, folders, reporter, sink) is kept; only what belongs to a run
    // is cleared.
    m_pStore.reset();
    m_bActive = m_bEnded = m_bSaid = m_bMarked = false;
    m_strDropFolder.clear();
    m_strRunId.clear();
    m_strRecordPath.clear();
    m_nStarted = m_nEnded = 0;
    m_bPortKnown = m_bSimulated = false;
    m_nPort = -1;
    m_portId = CPortIdentity();
    m_strIdentity.clear();
    m_masterBefore = m_slaveBefore = std::nullopt;
    m_bAsked = m_bMasterAsked = m_bSlaveAsked = false;
    m_channels.clear();
    m_carriedMaster = m_carriedSlave = std::nullopt;
    m_steps.clear();
    m_strOutcome.clear();
    m_strText.clear();
    m_exitCode = std::nullopt;
}

void CRunRecorder::Say(const std::string& problem)
{
    // One message per run: if the private record and the drop copy both fail, the first problem is
    // told and the second is dropped. Reset allows a new message.
    if (m_bSaid)
        return;
    m_bSaid = true;
    std::string text = problem + " The upgrade is not affected.";
    if (m_reporter)
        m_reporter(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void CRunRecorder::Begin()
{
    // End leaves m_bActive set, so a second Begin does nothing until Reset has been called.
    if (m_bActive)
        return;
    m_bActive = true;
    m_bEnded = false;
    m_nStarted = UtcNow();
    m_strRunId = CRunRecordStore::NewRunId();
    const std::string app = Variant().pszName;
    // A folder that was set wins, then the folder of the log's default path. A log path without a
    // separator has no folder part, and LogFolderFor decides.
    std::string folder = m_strFolder;
    if (folder.empty()) {
        const std::string& log = g_Log.DefaultPath();
        size_t slash = LastPathSeparator(log);
        folder = slash == std::string::npos ? LogFolderFor(app) : log.substr(0, slash);
    }
    m_pStore = std::make_unique<CRunRecordStore>(folder, app);

    // The override comes before the profile setting. If both are empty, no copies are made.
    m_strDropFolder = m_strDropOverride;
    if (m_strDropFolder.empty())
        m_strDropFolder = Profile().GetString("Settings", kDropSetting, std::string());
    std::string problem = m_pStore->Prepare();
    // An empty string means success. Without a store, SaveMark and End skip the private record,
    // but the drop copy can still be written.
    if (!problem.empty()) {
        Say("The run record is not written: " + problem + ".");
        m_pStore.reset();
    } else {
        // Runs that never ended are put on record before this one starts.
        for (const json& old : m_pStore->RecoverInterrupted())
            if (!m_strDropFolder.empty() && CRunRecordStore::PrepareDropFolder(m_strDropFolder).empty()) {
                // The error of this copy is not reported. The drop folder is tested in the loop's
                // condition because its own check for this run comes only further down.
                std::string error;
                CRunRecordStore::WriteDocument(m_strDropFolder,
                                               m_pStore->DocumentName(old.value("run_id", std::string())), old,
                                               error);
            }
        std::string error;
        // Record gives the result "running" here, since m_bEnded is still false. m_bMarked
        // remembers whether there is a mark to update.
        m_bMarked = m_pStore->Begin(Record(), error);
        if (!m_bMarked)
            Say("The run record is not written: " + error + ".");
    }
    if (!m_strDropFolder.empty()) {
        // Clearing the folder after a failed check is what makes End skip the copy.
        if (std::string dropProblem = CRunRecordStore::PrepareDropFolder(m_strDropFolder); !dropProblem.empty()) {
            Say("The run record is not copied to " + m_strDropFolder + ": " + dropProblem + ".");
            m_strDropFolder.clear();
        }
    }
}

void CRunRecorder::SaveMark()
{
    // Called after each change, so that an interrupted run leaves its latest facts behind.
    if (m_pStore && m_bMarked)
        m_pStore->Update(Record());
}

CRunRecorder::SStep* CRunRecorder::OpenStep()
{
    // Only the last step can be open, because BeginStep closes the one before it. The pointer goes
    // into m_steps and is no longer valid once another step is pushed.
    if (!m_steps.empty() && m_steps.back().ended == 0)
        return &m_steps.back();
    return nullptr;
}

CRunRecorder::SStep* CRunRecorder::LastStep(const std::string& name, int channel)
{
    for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
        if (it->name == name && it->channel == channel)
            return &*it;
    return nullptr;
}

void CRunRecorder::BeginStep(const std::string& step, int channel)
{
    // Keeps the rule that at most one step is open, which OpenStep relies on.
    if (OpenStep())
        EndStep(StepResult::kUnfinished);
    SStep s;
    s.name = step;
    s.channel = channel;
    s.started = UtcNow();
    s.bStream = IsStream(step);
    m_steps.push_back(s);
    if (m_pSink)
        m_pSink->StepBegun(step, channel);
    SaveMark();
}

void CRunRecorder::EndStep(const std::string& result, const std::string& cause)
{
    // With no open step the call is ignored, so the first result given to a step stands.
    SStep* s = OpenStep();
    if (!s)
        return;
    s->ended = UtcNow();
    s->result = result;
    // Page texts begin with line breaks; the record wants the words.
    size_t b = cause.find_first_not_of("\r\n ");
    size_t e = cause.find_last_not_of("\r\n ");
    // For "\r\nLost.\r\n" b is 2 and e is 6, which keeps the 5 characters of "Lost.". A cause of
    // nothing but breaks and blanks becomes empty.
    s->cause = b == std::string::npos ? std::string() : cause.substr(b, e - b + 1);
    if (s->bStream) {
        // Read from the link engine only now: while a stream step is open its counts are 0 and its
        // image is null in the mark.
        s->nSent = g_InstrumentLink.GetLinesSent();
        s->nTotal = g_InstrumentLink.GetLinesHeld();
        s->nResends = g_InstrumentLink.GetResendTotal();
        s->strImageType = s->name == RunStep::kMaster ? "KOLV" : "VUSK";
        g_InstrumentLink.GetImageIdentity(s->strImageName, s->strImageSha256);
    }
    // Done whatever the result of the step, and before SaveMark, so the mark already names the
    // port.
    if (s->name == RunStep::kIdentify)
        SnapshotPort();
    // Copies, because s points into m_steps and a sink that began a step from its callback could
    // move the vector's contents.
    const std::string name = s->name, res = s->result, why = s->cause;
    const int channel = s->channel;
    if (m_pSink)
        m_pSink->StepEnded(name, channel, res, why);
    SaveMark();
}

void CRunRecorder::SnapshotPort()
{
    m_bPortKnown = true;
    m_bSimulated = IsSimulatedPortInstalled();
    m_nPort = g_InstrumentLink.GetPortNumber();
    // A simulated port or a negative number has no device to look up, so the identity stays blank.
    m_portId = m_bSimulated || m_nPort < 0 ? CPortIdentity() : IdentifyComPort(m_nPort);
}

void CRunRecorder::NoteIdentityBefore()
{
    m_strIdentity = Line(g_InstrumentLink.GetIdentity());
    float master = 0, slave = 0;
    g_InstrumentLink.GetVersions(master, slave);
    // Setting the optionals is what changes these versions from null to numbers in the record.
    m_masterBefore = master;
    m_slaveBefore = slave;
    SaveMark();
    if (m_pSink)
        m_pSink->InstrumentKnown(InstrumentBefore());
}

json CRunRecorder::InstrumentBefore() const
{
    // The fields are parsed from the stored identity line at each call and not kept, so they
    // cannot drift from it.
    CIdentityFields fields = ParseIdentityFields(m_strIdentity);
    return {{"identity", Text(m_strIdentity)},
            {"maker", Text(fields.strMaker)},
            {"model", Text(fields.strModel)},
            {"serial", Text(fields.strSerial)},
            {"master_before", Version(m_masterBefore)},
            {"slave_before", Version(m_slaveBefore)}};
}

void CRunRecorder::NoteAsked(bool master, bool slave, const unsigned char* channels, int count, float carriedMaster,
                             float carriedSlave)
{
    // Tells a choice of nothing from a choice never reached: JudgedOutcome gives "nothing-asked"
    // for the first and "cancelled" for the second.
    m_bAsked = true;
    m_bMasterAsked = master;
    m_bSlaveAsked = slave;
    // A later call replaces the earlier choice instead of adding to it.
    m_channels.clear();
    // Flags become channel numbers from 1: {1, 0, 1} gives channels 1 and 3. Without the slave,
    // the flags are not read and the list stays empty.
    if (slave)
        for (int i = 0; i < count; ++i)
            if (channels[i])
                m_channels.push_back(i + 1);
    m_carriedMaster = carriedMaster;
    m_carriedSlave = carriedSlave;
    SaveMark();
}

const CRunRecorder::SStep* CRunRecorder::FailedStep() const
{
    // The first ended step that is not done, in order of time. Cancelled and unfinished steps
    // count too; an open one is passed over.
    for (const SStep& s : m_steps)
        if (s.ended && s.result != StepResult::kDone)
            return &s;
    return nullptr;
}

std::string CRunRecorder::JudgedOutcome(std::string* text) const
{
    // Returns the outcome and fills the caller's text if one was passed. The tests below run in
    // order of precedence, and the first that holds decides.
    auto say = [text](const char* outcome, const std::string& t) {
        if (text)
            *text = t;
        return std::string(outcome);
    };
    // The master took its records but reports another version.
    if (g_UpgradeFacts.bMasterNotRunning)
        return say("verify-failed", g_UpgradeFacts.MasterNotRunningText());
    const SStep* failed = FailedStep();
    // All steps are searched because FailedStep gives only the first: an unfinished step followed
    // by a cancelled one must still read as cancelled.
    bool cancelled = false;
    for (const SStep& s : m_steps)
        cancelled = cancelled || s.result == StepResult::kCancelled;
    if (failed && failed->result == StepResult::kNoAnswer)
        return say("no-answer", "The instrument did not answer.");
    if (failed && failed->result == StepResult::kLinkLost)
        return say("link-lost", "Serial communications lost.");
    // An unfinished step is no failure by itself; it falls through to the tests of what was asked
    // and done.
    if (failed && failed->result != StepResult::kCancelled && failed->result != StepResult::kUnfinished)
        return say("failed", failed->cause.empty() ? std::string("A step failed.") : failed->cause);
    if (cancelled)
        return say("cancelled", "Cancelled by the operator.");
    if (!m_bAsked)
        return say("cancelled", "The wizard ended before an upgrade was chosen.");
    // Upgraded is what a download step finished: the master's, and each
    // chosen channel's.
    auto done = [this](const char* step, int channel) {
        for (const SStep& s : m_steps)
            if (s.name == step && s.channel == channel && s.result == StepResult::kDone)
                return true;
        return false;
    };
    bool masterOk = !m_bMasterAsked || done(RunStep::kMaster, 0);
    // A slave asked for without a channel starts as not upgraded. With channels 1 and 3 chosen,
    // both need a done step: if only 1 has it, the outcome is "not-upgraded".
    bool slaveOk = !m_bSlaveAsked || !m_channels.empty();
    for (int channel : m_channels)
        slaveOk = slaveOk && done(RunStep::kSlave, channel);
    // If both are missing, the text names the master.
    if (!masterOk || !slaveOk)
        return say("not-upgraded", std::string("The wizard ended, but the ") + (masterOk ? "slave" : "master") +
                                       " was not upgraded.");
    // With neither asked, both flags above are true, so this test must come before "upgraded".
    if (!m_bMasterAsked && !m_bSlaveAsked)
        return say("nothing-asked", "Nothing was asked to be upgraded.");
    return say("upgraded", "Everything asked was upgraded.");
}

std::string CRunRecorder::End(int exitCode, const std::string& outcome, const std::string& text)
{
    if (!m_bActive || m_bEnded)
        return m_strRecordPath;
    // Set before the record is built, since Record writes the end time, duration and outcome only
    // when this is true.
    m_bEnded = true;
    m_nEnded = UtcNow();
    m_exitCode = exitCode;
    // The open step is closed before the outcome is judged, because the judgement looks at
    // results. With no outcome given it becomes cancelled, which then counts towards the verdict.
    if (OpenStep())
        EndStep(outcome == "cancelled" || outcome.empty() ? StepResult::kCancelled : StepResult::kUnfinished);
    if (outcome.empty()) {
        m_strOutcome = JudgedOutcome(&m_strText);
    } else {
        m_strOutcome = outcome;
        m_strText = text;
    }
    // Built once, so the private document and the drop copy come from the same record.
    json record = Record();
    if (m_pStore) {
        std::string path, error;
        if (m_pStore->Finish(record, path, error))
            m_strRecordPath = path;
        else
            Say("The run record is not written: " + error + ".");
    }
    if (!m_strDropFolder.empty()) {
        std::string error;
        if (!CRunRecordStore::WriteDocument(m_strDropFolder,
                                            Variant().pszName + std::string("_Run_") + m_strRunId + ".json", record,
                                            error))
            Say("The run record is not copied to " + m_strDropFolder + ": " + error + ".");
    }
    // Tells only of the private document; a failed drop copy does not change it.
    return m_strRecordPath;
}

json CRunRecorder::Record() const
{
    const CVariant& v = Variant();
    json r;
    r["record"] = "vorlane-run";
    r["record_version"] = kRecordVersion;
    r["run_id"] = m_strRunId;
    std::string version = CVersionBlock::Query(CVersionBlock::ProductVersionPath());
    r["program"] = {{"name", v.pszName}, {"version", Text(version)}, {"variant", v.nVariant}};
    r["host"] = Text(HostName());
    r["user"] = Text(UserName());
    r["pid"] = ProcessId();
    r["front_end"] = m_strFrontEnd;
    r["unattended"] = g_bUnattended != 0;
    r["started_at"] = UtcText(m_nStarted);
    // Keys of a running record are present with null values, so its shape matches that of an ended
    // one here.
    r["ended_at"] = m_bEnded ? json(UtcText(m_nEnded)) : json(nullptr);
    r["duration_s"] = m_bEnded ? json(Seconds(m_nStarted, m_nEnded)) : json(nullptr);

    // Stays null until an identify step has ended.
    json port = nullptr;
    if (m_bPortKnown) {
        port = json::object();
        port["simulated"] = m_bSimulated;
        if (m_bSimulated || m_nPort < 0) {
            port["com"] = nullptr;
            port["device"] = nullptr;
        } else {
            const CPortIdentity& id = m_portId;
            // The link's port number counts from 0: 2 is written as COM3.
            port["com"] = Format("COM%d", m_nPort + 1);
            port["device"] = Text(id.strDevice);
            port["by_id"] = Text(id.strById);
            port["usb"] = id.strUsbVendor.empty()
                              ? json(nullptr)
                              : json{{"vendor", id.strUsbVendor},
                                     {"product", Text(id.strUsbProduct)},
                                     {"serial", Text(id.strUsbSerial)}};
            port["friendly_name"] = Text(id.strFriendlyName);
            port["instance_id"] = Text(id.strInstanceId);
        }
    }
    r["port"] = port;
    // Before the port has been noted, the simulation state is asked for directly.
    r["demo"] = m_bPortKnown ? json(m_bSimulated) : json(IsSimulatedPortInstalled());

    const CUpgradeFacts& facts = g_UpgradeFacts;
    json instrument = InstrumentBefore();
    instrument["identity_after"] = Text(Line(facts.strIdentityAfter));
    // The flag decides, because the plain float in the facts cannot say that it was never set.
    instrument["master_after"] = facts.bMasterAnswered ? Version(facts.fMasterAfter) : json(nullptr);
    instrument["slave_after"] = facts.bSlaveAfterKnown ? Version(facts.fSlaveAfter) : json(nullptr);
    r["instrument"] = instrument;
    r["asked"] = m_bAsked ? json{{"master", m_bMasterAsked}, {"slave", m_bSlaveAsked}, {"channels", m_channels}}
                          : json(nullptr);
    r["carried"] = {{"master", Version(m_carriedMaster)}, {"slave", Version(m_carriedSlave)}};

    json steps = json::array();
    json images = json::array();
    for (const SStep& s : m_steps) {
        json step;
        step["step"] = s.name;
        // Channel 0 stands for a step without a channel and is written as null.
        step["channel"] = s.channel ? json(s.channel) : json(nullptr);
        step["started_at"] = UtcText(s.started);
        step["ended_at"] = s.ended ? json(UtcText(s.ended)) : json(nullptr);
        step["duration_s"] = s.ended ? json(Seconds(s.started, s.ended)) : json(nullptr);
        step["result"] = s.ended ? json(s.result) : json("running");
        step["cause"] = Text(s.cause);
        if (s.bStream) {
            step["records_sent"] = s.nSent;
            step["records_total"] = s.nTotal;
            step["resends"] = s.nResends;
            step["image"] = s.strImageSha256.empty()
                                ? json(nullptr)
                                : json{{"type", s.strImageType}, {"name", s.strImageName}, {"sha256", s.strImageSha256}};
            FillVerification(step, s);
            // An image counts as sent once a record of it went out.
            if (!s.strImageSha256.empty() && s.nSent > 0) {
                json image = {{"type", s.strImageType}, {"name", s.strImageName}, {"sha256", s.strImageSha256}};
                // The same image sent to several channels is listed once; type, name and hash must
                // all be equal.
                if (std::find(images.begin(), images.end(), image) == images.end())
                    images.push_back(image);
            }
        }
        steps.push_back(step);
    }
    r["steps"] = steps;
    r["images_sent"] = images;

    // Taken from the steps even when End was handed an outcome, so a cancelled step is named here
    // as well.
    const SStep* failed = FailedStep();
    json result;
    result["outcome"] = m_bEnded ? json(m_strOutcome) : json("running");
    result["text"] = Text(m_strText);
    // Tests whether a code was set, not its value: an exit code of 0 is written as 0.
    result["exit_code"] = m_exitCode ? json(*m_exitCode) : json(nullptr);
    result["failed_step"] = failed ? json(failed->name) : json(nullptr);
    result["failed_channel"] = failed && failed->channel ? json(failed->channel) : json(nullptr);
    result["cause"] = failed ? Text(failed->cause) : json(nullptr);
    r["result"] = result;
    r["log"] = g_Log.OpenPath().empty() ? json(nullptr) : json(g_Log.OpenPath());
    return r;
}
