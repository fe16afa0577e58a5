#include "link/InstrumentLink.h"

#include "link/LinkProtocol.h"
#include "foundation/LogFile.h"
#include "link/OperationCatalogue.h"
#include "link/RecordText.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/WaitCursor.h"
#include "transport/SimulatedPort.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

CInstrumentLink g_InstrumentLink;

namespace {

constexpr const char* kEtxOnly = "\x03";

std::string TrimmedLine(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

}  // namespace

CInstrumentLink::CInstrumentLink()
    : m_bNoPresence(0),
      m_pRecordText(nullptr),
      m_nRecordCount(0),
      m_nLinesSent(0),
      m_fMasterVersion(0.0f),
      m_fSlaveVersion(0.0f),
      m_bSlaveImage(0),
      m_nChannel(0),
      m_szCommand{},
      m_bResend(0),
      m_nResendCount(0),
      m_nUpgradeFlags(0),
      m_dwLastSendTick(0),
      m_bRepeatLine(0),
      m_dwStreamProgressTick(0),
      m_dwLastLineTick(0),
      m_bLineOut(0),
      m_nLinesStored(0),
      m_bStreamComplete(0),
      m_bEndRecordUnanswered(0),
      m_bStreamHeld(0),
      m_bAnyReply(0),
      m_dwLastReplyTick(0),
      m_bTrace(0),
      m_bTimeoutLogged(0),
      m_dwTimeoutStamp(0)
{
    Reset();
}

CInstrumentLink::~CInstrumentLink()
{
    m_RecordFile.Detach();
    std::free(m_pRecordText);
    m_pRecordText = nullptr;
}

// ---- flag sets -------------------------------------------------------------

std::bitset<LINK_OP_COUNT>& CInstrumentLink::Flags(LinkFlagSet set)
{
    return set == LINK_REQUESTED ? m_Requested : m_Awaiting;
}

void CInstrumentLink::SetFlag(int op, LinkFlagSet set)
{
    CEvent* wake;
    {
        CSingleLock lock(*this);
        Flags(set).set(static_cast<size_t>(op));
        wake = m_pWakeEvent;
    }
    // Let the link thread pick the request up at once, also from a long
    // wait of an idle engine.
    if (wake)
        wake->Set();
    ::Sleep(0);
}

void CInstrumentLink::SetWakeEvent(CEvent* wake)
{
    CSingleLock lock(*this);
    m_pWakeEvent = wake;
}

int CInstrumentLink::TestFlag(int op, LinkFlagSet set)
{
    CSingleLock lock(*this);
    return Flags(set).test(static_cast<size_t>(op)) ? 1 : 0;
}

void CInstrumentLink::ClearFlag(int op, LinkFlagSet set)
{
    CSingleLock lock(*this);
    Flags(set).reset(static_cast<size_t>(op));
}

int CInstrumentLink::FindFirstFlag(LinkFlagSet set)
{
    CSingleLock lock(*this);
    const auto& bits = Flags(set);
    for (int op = 0; op < LINK_OP_COUNT; ++op)
        if (bits.test(static_cast<size_t>(op)))
            return op;
    return -1;
}

int CInstrumentLink::AnyAwaited()
{
    CSingleLock lock(*this);
    return m_Awaiting.any() ? 1 : 0;
}

// ---- page operations -------------------------------------------------------

void CInstrumentLink::Reset()
{
    CSingleLock lock(*this);
    m_bQuietTrace = 0;
    m_dwLastSendTick = GetTickCount();
    m_Requested.reset();
    m_Awaiting.reset();
    m_bSlaveImage = 0;
    m_bStreamHeld = 0;
    Purge();
}

int CInstrumentLink::IsIdle()
{
    CSingleLock lock(*this);
    return m_Requested.none() && m_Awaiting.none() ? 1 : 0;
}

int CInstrumentLink::HasTimedOut()
{
    CSingleLock lock(*this);
    const uint32_t now = GetTickCount();
    if (m_Awaiting.any() && now - m_dwLastSendTick > kReplyTimeout) {
        LogTimeout(FindFirstFlag(LINK_AWAITING), m_dwLastSendTick);
        return 1;
    }
    // A gone line answers nothing: no use waiting (the connection has logged
    // what took it away).
    if ((m_Requested.any() || m_Awaiting.any()) && IsLineGone())
        return 1;
    // A request whose write keeps failing is as lost as an unanswered one.
    uint32_t failingSince = 0;
    if (m_Requested.any() && WritesFailing(failingSince) && now - failingSince > kReplyTimeout) {
        LogUnwritten(FindFirstFlag(LINK_REQUESTED), failingSince);
        return 1;
    }
    // A stream whose instrument has gone quiet would otherwise go on for
    // ever: slave re-sends restamp the send tick, and writes that never get
    // out leave nothing awaited. Without progress for as long as a reply may
    // take, the stream has failed too.
    if (m_Requested.test(OP_SEND_RECORDS) && !m_bStreamHeld && now - m_dwStreamProgressTick > kReplyTimeout) {
        LogTimeout(OP_SEND_RECORDS, m_dwStreamProgressTick);
        return 1;
    }
    return 0;
}

void CInstrumentLink::LogUnwritten(int requested, uint32_t since)
{
    if (m_bTimeoutLogged && m_dwTimeoutStamp == since)
        return;
    m_bTimeoutLogged = 1;
    m_dwTimeoutStamp = since;
    const COperation& op = Operation(requested);
    const int status = PortStatus();
    g_Log.EnsureOpen();
    g_Log.LogMessage("Time-out: %s (%s) could not be written for more than %u ms; port status %d (%s)", op.pszName,
                     op.pszDescription, kReplyTimeout, status, CommStatusText(status));
}

void CInstrumentLink::LogTimeout(int awaited, uint32_t stamp)
{
    // The pages poll every tick: one line per time-out.
    if (m_bTimeoutLogged && m_dwTimeoutStamp == stamp)
        return;
    m_bTimeoutLogged = 1;
    m_dwTimeoutStamp = stamp;
    const COperation& op = Operation(awaited);
    // Only a line that came after the request tells what the instrument made
    // of it; an older one would point the reader the wrong way.
    const uint32_t elapsed = GetTickCount() - stamp;
    const bool since = m_bAnyReply && m_dwLastReplyTick - stamp <= elapsed;
    std::string last = since ? "\"" + PrintableLine(m_strLastReply) + "\"" : std::string("none");
    g_Log.EnsureOpen();
    g_Log.LogMessage("Time-out: %s (%s) awaited for %u ms (limit %u ms); last line received since the request: %s",
                     op.pszName, op.pszDescription, elapsed, kReplyTimeout, last.c_str());
}

void CInstrumentLink::SetTrace(int on)
{
    CSingleLock lock(*this);
    m_bTrace = on ? 1 : 0;
}

int CInstrumentLink::IsTracing()
{
    CSingleLock lock(*this);
    return m_bTrace;
}

void CInstrumentLink::TraceLine(const std::string& line, const char* fate)
{
    g_Log.EnsureOpen();
    g_Log.LogMessage("Trace: RX \"%s\" -> %s", PrintableLine(line).c_str(), fate);
}

void CInstrumentLink::RequestIdentity() { SetFlag(OP_IDENTIFY, LINK_REQUESTED); }
void CInstrumentLink::RequestBootPrompt() { SetFlag(OP_BOOT_PROMPT, LINK_REQUESTED); }
void CInstrumentLink::RequestFlashMonitor() { SetFlag(OP_ENTER_FMON, LINK_REQUESTED); }

void CInstrumentLink::StartRecordStream()
{
    {
        CSingleLock lock(*this);
        // A stream never inherits a re-send left over from an earlier stream
        // or channel: its first pass takes the first line.
        m_bResend = 0;
        m_nResendCount = 0;
        m_bRepeatLine = 0;
        m_bStreamComplete = 0;
        m_bEndRecordUnanswered = 0;
        m_bStreamHeld = 0;
        m_dwStreamProgressTick = GetTickCount();
        m_bLineOut = 0;
    }
    SetFlag(OP_SEND_RECORDS, LINK_REQUESTED);
}

void CInstrumentLink::HoldStream(int hold)
{
    CEvent* wake;
    {
        CSingleLock lock(*this);
        int held = hold ? 1 : 0;
        if (m_bStreamHeld == held)
            return;
        m_bStreamHeld = held;
        const bool streaming = m_Requested.test(OP_SEND_RECORDS) || m_Awaiting.test(OP_SEND_RECORDS);
        if (!held) {
            // The time held is no time without progress.
            m_dwStreamProgressTick = GetTickCount();
            if (m_Awaiting.none())
                m_dwLastSendTick = GetTickCount();
        }
        if (streaming) {
            g_Log.EnsureOpen();
            g_Log.LogMessage("Record stream %s at line %d of %d", held ? "held" : "resumed", m_nLinesSent,
                             m_nLinesStored);
        }
        wake = m_pWakeEvent;
    }
    if (wake && !hold)
        wake->Set();
}

int CInstrumentLink::IsStreamHeld()
{
    CSingleLock lock(*this);
    return m_bStreamHeld;
}

void CInstrumentLink::SetChannel(int channel)
{
    CSingleLock lock(*this);
    m_nChannel = channel;
}

int CInstrumentLink::GetChannel()
{
    CSingleLock lock(*this);
    return m_nChannel;
}

void CInstrumentLink::RequestSlaveUpgrade() { SetFlag(OP_SLAVE_UPGRADE, LINK_REQUESTED); }
void CInstrumentLink::RequestSlaveBoot() { SetFlag(OP_SLAVE_BOOT, LINK_REQUESTED); }
void CInstrumentLink::RequestSlaveVersion()
{
    {
        CSingleLock lock(*this);
        m_strSlaveVersionReply.clear();
    }
    SetFlag(OP_SLAVE_VERSION, LINK_REQUESTED);
}

std::string CInstrumentLink::GetSlaveVersionReply()
{
    CSingleLock lock(*this);
    return m_strSlaveVersionReply;
}

int CInstrumentLink::GetRecordCount()
{
    CSingleLock lock(*this);
    return m_nRecordCount;
}

int CInstrumentLink::GetLinesSent()
{
    CSingleLock lock(*this);
    return m_nLinesSent;
}

int CInstrumentLink::IsStreamComplete()
{
    CSingleLock lock(*this);
    return m_bStreamComplete;
}

int CInstrumentLink::EndRecordUnanswered()
{
    CSingleLock lock(*this);
    return m_bEndRecordUnanswered;
}

bool CInstrumentLink::EndRecordSent() const
{
    return m_nLinesStored > 0 && m_nLinesSent >= m_nLinesStored && !m_bRepeatLine;
}

void CInstrumentLink::GetVersions(float& master, float& slave)
{
    CSingleLock lock(*this);
    master = m_fMasterVersion;
    slave = m_fSlaveVersion;
}

std::string CInstrumentLink::GetIdentity()
{
    CSingleLock lock(*this);
    return m_strIdentity;
}

void CInstrumentLink::SetVersions(float master, float slave)
{
    CSingleLock lock(*this);
    m_fMasterVersion = master;
    m_fSlaveVersion = slave;
}

void CInstrumentLink::AddUpgradeFlags(int bits)
{
    CSingleLock lock(*this);
    m_nUpgradeFlags |= bits;
}

void CInstrumentLink::GetUpgradeFlags(int& flags)
{
    CSingleLock lock(*this);
    flags = m_nUpgradeFlags;
}

int CInstrumentLink::IsSlaveImage()
{
    CSingleLock lock(*this);
    return m_bSlaveImage;
}

int CInstrumentLink::GetResendFlag()
{
    CSingleLock lock(*this);
    return m_bResend;
}

int CInstrumentLink::GetResendCount()
{
    CSingleLock lock(*this);
    return m_nResendCount;
}

int CInstrumentLink::GetLinesHeld()
{
    CSingleLock lock(*this);
    return m_nLinesStored;
}

int CInstrumentLink::GetResendTotal()
{
    CSingleLock lock(*this);
    return m_nResendTotal;
}

void CInstrumentLink::GetImageIdentity(std::string& name, std::string& sha256)
{
    CSingleLock lock(*this);
    name = m_strImageName;
    sha256 = m_strImageSha256;
}

void CInstrumentLink::SetVariant(const CLinkVariant& variant)
{
    CSingleLock lock(*this);
    m_Variant = variant;
}

CLinkVariant CInstrumentLink::GetVariant()
{
    CSingleLock lock(*this);
    return m_Variant;
}

int CInstrumentLink::ClearFlash()
{
    // The access code is a setting, never traced or logged.
    std::string code = Profile().GetString(kAccessCodeSection, kAccessCodeKey, kDefaultAccessCode);
    if (!IsValidAccessCode(code)) {
        g_Log.EnsureOpen();
        g_Log.LogMessage("Clear flash not sent: the setting %s is not four digits", kAccessCodeKey);
        return 0;
    }
    std::string command = "SYST:DEBUG:CLEARFLASH '" + code + "'";

    // Held throughout so the quiet flag cannot leak into a record pass.
    CSingleLock lock(*this);
    SetSpeed(19200);
    int quiet = m_bQuietTrace;
    m_bQuietTrace = 1;
    int written = WriteLine(command.c_str());
    m_bQuietTrace = quiet;
    if (written && !quiet) {
        g_Log.EnsureOpen();
        g_Log.LogMessage("TX: %s\n", "SYST:DEBUG:CLEARFLASH '****'");
    }
    return written;
}

// ---- send step ---------------------------------------------------------------

int CInstrumentLink::Write(const char* text)
{
    CSingleLock lock(*this);
    return WriteLine(text);
}

void CInstrumentLink::MarkSent(int requested, int awaited)
{
    // Both changes in one hold, so a page never sees the engine idle between.
    {
        CSingleLock lock(*this);
        if (awaited >= 0)
            m_Awaiting.set(static_cast<size_t>(awaited));
        m_Requested.reset(static_cast<size_t>(requested));
    }
    ::Sleep(0);
}

int CInstrumentLink::SendSlaveBootCommand()
{
    if (IsSimulatedPortInstalled())
        return Write("slaveboots\r");
    int channel;
    {
        CSingleLock lock(*this);
        Purge();
        channel = m_nChannel;
        std::string frame = SlaveBootFrame(channel);
        std::memcpy(m_szCommand, frame.c_str(), frame.size() + 1);
    }
    Write(kEtxOnly);
    return Write(m_szCommand);
}

int CInstrumentLink::SendScriptStep(const CSendStep& step, int channel)
{
    if (step.eText == SEND_SLAVE_BOOT)
        return SendSlaveBootCommand();
    switch (step.eArg) {
    case ARG_CHANNEL_DEC:
        return Write(Format(step.pszText, channel).c_str());
    case ARG_CHANNEL_HEX:
        return Write(Format(step.pszText, static_cast<unsigned>(channel)).c_str());
    case ARG_NONE:
    default:
        return Write(step.pszText);
    }
}

void CInstrumentLink::SendStep()
{
    if (!IsOpen())
        return;
    // The rest of a line the port took only in part goes first, and alone.
    if (!ContinueWrite())
        return;
    int op;
    int channel;
    {
        CSingleLock lock(*this);
        if (m_Awaiting.any())
            return;  // one exchange at a time
        op = FindFirstFlag(LINK_REQUESTED);
        if (op < 0 || (op == OP_SEND_RECORDS && m_bStreamHeld))
            return;
        m_dwLastSendTick = GetTickCount();
        channel = m_nChannel;
    }
    if (op == OP_SEND_RECORDS) {
        RecordPass();
        return;
    }
    const COperation& operation = Operation(op);
    if (!operation.bScripted)
        return;  // reply codes are never requested

    // The script runs without the lock: the pauses are long and the pages
    // must keep polling meanwhile.
    const bool simulated = IsSimulatedPortInstalled();
    for (int i = 0; i < operation.nSteps; ++i) {
        const CSendStep& step = operation.steps[i];
        if (step.ePort == ON_SIMULATED_PORT && !simulated)
            continue;
        if (step.dwPauseBefore > 0)
            ::Sleep(step.dwPauseBefore);
        if (!SendScriptStep(step, channel) && step.bMustSucceed)
            return;  // flags unchanged: the whole script again later
    }
    MarkSent(op, simulated ? operation.nAwaitSimulated : operation.nAwaitReal);
}

uint32_t CInstrumentLink::MasterLineDelay()
{
    if (m_bSlaveImage || !m_bLineOut)
        return 0;
    uint32_t elapsed = GetTickCount() - m_dwLastLineTick;
    return elapsed >= kMasterLineGap ? 0 : kMasterLineGap - elapsed;
}

uint32_t CInstrumentLink::NextLineDelay()
{
    CSingleLock lock(*this);
    return m_Requested.test(OP_SEND_RECORDS) ? MasterLineDelay() : 0;
}

void CInstrumentLink::RecordPass()
{
    // Under the lock throughout, the write included: GetLinesSent waits
    // until the line is out.
    CSingleLock lock(*this);
    // A pass woken early (a byte from the instrument) sends no master line
    // before its time.
    if (MasterLineDelay() > 0)
        return;
    m_bQuietTrace = 1;
    if (m_nLinesSent < 3) {
        g_Log.EnsureOpen();
        g_Log.LogMessage("Download in Progress");
    }

    if (!m_bResend && !m_bRepeatLine) {
        std::string line;
        if (!m_RecordFile.ReadString(line)) {
            m_Requested.reset(OP_SEND_RECORDS);
            m_bQuietTrace = 0;
            if (!EndRecordSent())
                return;  // idle without a complete stream: no download
            // A slave line is taken only after the last one's "+"; a master
            // stream gets here once the instrument answered its end record.
            m_bStreamComplete = 1;
            return;
        }
        m_strLastLine = line;
        ++m_nLinesSent;
    }

    if (m_bResend || m_bRepeatLine)
        ++m_nResendTotal;
    std::string text = m_strLastLine + (m_bSlaveImage ? "\n\r" : "\r");
    const uint32_t leaves = GetTickCount();  // the line's time is when its write begins
    if (!WriteLine(text.c_str())) {
        // Taken and counted already: the next pass sends this same line.
        m_bRepeatLine = 1;
        return;
    }
    m_bRepeatLine = 0;
    if (m_bSlaveImage) {
        m_Awaiting.set(OP_SEND_RECORDS);
        return;
    }
    m_dwStreamProgressTick = GetTickCount();
    m_dwLastLineTick = leaves;
    m_bLineOut = 1;
    // The end record is out: the stream is done once the instrument is
    // heard again. Awaited from this pass on, so that an answer as quick
    // as the next read is not dropped.
    if (EndRecordSent())
        m_Awaiting.set(OP_SEND_RECORDS);
}

// ---- receive step ------------------------------------------------------------

void CInstrumentLink::ReceiveStep()
{
    // A Retry after the line went away: the port afresh, with the time to
    // settle the link thread gives a port it has just opened.
    if (ReopenIfAsked()) {
        ::Sleep(kReopenSettle);
        return;
    }
    {
        CSingleLock lock(*this);
        // Only a record line waits for this rule; other replies of slave mode
        // (a slow erase, the next channel's commands) are left to the pages.
        if (m_bSlaveImage && m_Awaiting.test(OP_SEND_RECORDS) &&
            GetTickCount() - m_dwLastSendTick > kResendAfter) {
            const uint32_t waited = GetTickCount() - m_dwLastSendTick;
            if (m_nResendCount > kMaxResends) {
                m_bResend = 0;
                m_nResendCount = 0;
            } else {
                m_bResend = 1;
                ++m_nResendCount;
                m_Awaiting.reset(OP_SEND_RECORDS);
            }
            if (m_bTrace) {
                g_Log.EnsureOpen();
                g_Log.LogMessage(m_bResend ? "Trace: record line %d unanswered for %u ms: re-send %d"
                                           : "Trace: record line %d unanswered for %u ms: re-send count reset (%d)",
                                 m_nLinesSent, waited, m_nResendCount);
            }
        }
        // A flash monitor that says nothing after the master's end record
        // may still boot the new firmware: the version it reports then
        // decides, so the silence is only noted.
        if (!m_bSlaveImage && m_Awaiting.test(OP_SEND_RECORDS) && EndRecordSent() &&
            GetTickCount() - m_dwLastSendTick > kEndRecordQuiet) {
            m_Awaiting.reset(OP_SEND_RECORDS);
            m_bEndRecordUnanswered = 1;
            g_Log.EnsureOpen();
            g_Log.LogMessage("Note: the flash monitor said nothing within %u ms after the end record; the version "
                             "the master reports after its boot decides",
                             kEndRecordQuiet);
        }
    }
    std::string line;
    if (ReadLine(line)) {
        {
            CSingleLock lock(*this);
            m_strLastReply = line;
            m_bAnyReply = 1;
            m_dwLastReplyTick = GetTickCount();
        }
        ParseReply(line);
    }
}

void CInstrumentLink::ParseReply(const std::string& line)
{
    const bool trace = IsTracing() != 0;
    int op = FindFirstFlag(LINK_AWAITING);
    if (op < 0) {
        if (trace)
            TraceLine(line, "dropped: nothing awaited");
        return;
    }
    const COperation& awaited = Operation(op);
    const CReplyRule* rule = MatchReply(op, line, GetVariant().bSlaveVersionAcceptsPN, IsSlaveImage() != 0);
    if (!rule) {
        // matches nothing awaited: dropped
        if (trace)
            TraceLine(line, Format("dropped: no rule of %s (%s) matches", awaited.pszName, awaited.pszDescription)
                                .c_str());
        return;
    }
    const char* fate = "completed";
    switch (rule->eAction) {
    case REPLY_IDENTITY: {
        CSingleLock lock(*this);
        CIdentityVersions v = ParseIdentityVersions(line);
        // Only a reply that carries both versions is an identity: noise with
        // a dash in it is no answer, and the query times out as unanswered.
        if (!v.bMasterStored || !v.bSlaveStored) {
            fate = "ignored: the two versions do not both scan";
            break;
        }
        m_fMasterVersion = v.fMaster;
        m_fSlaveVersion = v.fSlave;
        m_strIdentity = TrimmedLine(line);
        m_Awaiting.reset(OP_IDENTIFY);
        fate = "versions stored, completed";
        break;
    }
    case REPLY_COMPLETES: {
        CSingleLock lock(*this);
        if (op == OP_SLAVE_VERSION_REPLY)
            m_strSlaveVersionReply = TrimmedLine(line);
        m_Awaiting.reset(static_cast<size_t>(op));
        break;
    }
    default:
        fate = ParseRecordReply(rule->eAction);
        break;
    }
    if (trace)
        TraceLine(line, Format("%s (%s) by rule \"%s\"%s: %s", awaited.pszName, awaited.pszDescription,
                               PrintableLine(rule->pszToken).c_str(),
                               rule->eWhere == FOUND_AT_START        ? " at the start"
                               : rule->eWhere == FOUND_AFTER_START    ? " after the start"
                               : rule->eWhere == FOUND_AS_WHOLE_LINE ? " as the whole line"
                                                                      : "",
                               fate)
                            .c_str());
}

const char* CInstrumentLink::ParseRecordReply(ReplyAction action)
{
    if (action == REPLY_STREAM_STOP || action == REPLY_STREAM_END) {
        // An end marker before the end record went out is no end: the line
        // awaited still wants its "+" and is sent again after 2000 ms.
        CSingleLock lock(*this);
        if (!EndRecordSent())
            return "ignored: an end marker before the last record line";
        m_bStreamComplete = 1;
    }
    switch (action) {
    case REPLY_STREAM_ANSWERED: {
        CSingleLock lock(*this);
        m_bStreamComplete = 1;
        m_Awaiting.reset(OP_SEND_RECORDS);
        return "the instrument answered after the end record: stream complete";
    }
    case REPLY_STREAM_STOP: {
        // The stream ends; the line stays awaited until the 2000 ms rule.
        // The commands that follow without a Reset are traced again.
        {
            CSingleLock lock(*this);
            m_bQuietTrace = 0;
        }
        ClearFlag(OP_SEND_RECORDS, LINK_REQUESTED);
        return "stream stopped, the line stays awaited";
    }
    case REPLY_RECORD_ACK: {
        CSingleLock lock(*this);
        m_dwStreamProgressTick = GetTickCount();
        m_bResend = 0;
        m_nResendCount = 0;
        m_Awaiting.reset(OP_SEND_RECORDS);
        return "record line acknowledged";
    }
    case REPLY_STREAM_END: {
        ::Sleep(kStreamEndSettle);
        CSingleLock lock(*this);
        m_Awaiting.reset(OP_SEND_RECORDS);
        m_Requested.reset(OP_SEND_RECORDS);
        m_bQuietTrace = 0;
        return "stream ended";
    }
    case REPLY_RECORD_REFUSED: {
        // The instrument refused the line: it goes again rather than being
        // skipped, since an image with a line missing is no upgrade. A line
        // refused for ever is no progress, so the stream then times out.
        CSingleLock lock(*this);
        m_bRepeatLine = 1;
        m_Awaiting.reset(OP_SEND_RECORDS);
        return "record line refused: it goes again";
    }
    case REPLY_RECORD_IGNORED:
    default:
        return "ignored";
    }
}

// ---- record images -----------------------------------------------------------

int CInstrumentLink::StartMasterDownload()
{
    {
        CSingleLock lock(*this);
        m_bSlaveImage = 0;
    }
    if (!BuildSRecordLines("KOLV", "FLASH"))
        return 0;
    SetFlag(OP_START_DOWNLOAD, LINK_REQUESTED);
    return 1;
}

int CInstrumentLink::StartSlaveDownload()
{
    {
        CSingleLock lock(*this);
        m_bSlaveImage = 1;
    }
    if (!BuildHexRecordLines("VUSK", "FLASH"))
        return 0;
    SetFlag(OP_SLAVE_ERASE, LINK_REQUESTED);
    return 1;
}

int CInstrumentLink::BuildSRecordLines(const char* type, const char* baseName)
{
    return BuildRecordLines(type, baseName, false);
}

int CInstrumentLink::BuildHexRecordLines(const char* type, const char* baseName)
{
    return BuildRecordLines(type, baseName, true);
}

std::string CInstrumentLink::GetLastBuildError()
{
    CSingleLock lock(*this);
    return m_strLastBuildError;
}

void CInstrumentLink::ReplaceRecordText(unsigned char* text, size_t size)
{
    m_RecordFile.Detach();
    std::free(m_pRecordText);
    m_pRecordText = text;
    m_RecordFile.Attach(text, text ? size : 0, 0);
    m_RecordFile.SeekToBegin();
}

int CInstrumentLink::BuildRecordLines(const char* type, const char* baseName, bool slave)
{
    CWaitCursor wait;
    // Unpacked without the lock (the link thread keeps cycling), swapped in
    // under it.
    CRecordText built;
    BuildRecordText(type, baseName, slave, GetChannel(), built);

    CSingleLock lock(*this);
    // A new image starts clean: no line of the old one is ever repeated.
    m_bResend = 0;
    m_nResendCount = 0;
    m_bRepeatLine = 0;
    m_bLineOut = 0;
    m_strLastLine.clear();
    m_nLinesSent = 0;
    m_nResendTotal = 0;
    m_bStreamComplete = 0;
    m_strImageName = built.pText ? built.strName : std::string();
    m_strImageSha256 = built.pText ? built.strSha256 : std::string();
    m_bEndRecordUnanswered = 0;
    m_nLinesStored = static_cast<int>(built.nLines);
    if (!built.pText) {
        m_nLinesStored = 0;
        ReplaceRecordText(nullptr, 0);
        m_nRecordCount = 0;
        m_strLastBuildError = Format("Firmware image %s %s: %s", type, built.strName.c_str(), built.strError.c_str());
        g_Log.EnsureOpen();
        g_Log.LogMessage("%s", m_strLastBuildError.c_str());
        return 0;
    }
    ReplaceRecordText(built.pText, built.nSize);
    m_nRecordCount = static_cast<int>(built.nRecordCount);
    m_strLastBuildError.clear();
    return 1;
}
