/*
 * Downloads the slave application to the chosen channels, one small step per call of RunStep. It
 * works in two passes over the selection: the first sends the chosen channels into their flash
 * monitors, the second takes them one at a time through version query, erase, record stream and a
 * closing query. m_nIndex, m_nChannel and m_bEnd hold the place in the current pass and are set
 * back between the two. Steps that wait for the link return at once until it is idle. Results go
 * to g_UpgradeFacts and to the run record.
 */
#include "wizard/VuskTargetPage.h"

#include "link/InstrumentLink.h"
#include "link/OperationCatalogue.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "wizard/StreamProgress.h"
#include "wizard/LaterPageTemplates.h"
#include "foundation/LogFile.h"
#include "wizard/StringTable.h"
#include "wizard/UpgradeFacts.h"
#include "wizard/WizardState.h"
#include "wizard/RunRecorder.h"

namespace {
constexpr int kLastIndex = CVuskTargetPage::kChannels - 1;  // CH 31
const char kWaitText[] = "Please wait while the Wizard downloads code...";
}  // namespace

CVuskTargetPage::CVuskTargetPage() : CTargetPage(LoadString(IDS_DOWNLOADING_RECORDS)) {}

// Puts back all state of an earlier visit before StartSequence lets the steps run. The selection
// is a copy of g_abSlaveChannels, which the versions page fills on Next.
bool CVuskTargetPage::OnSetActive()
{
    OpenDownload();

    m_nIndex = 0;
    m_nChannel = 1;
    m_bEnd = 0;
    m_strChannelLabel = Format("\nCH%02d ", 1);
    m_bCh01Taken = 0;
    for (int i = 0; i < kChannels; ++i)
        m_abSelection[i] = g_abSlaveChannels[i] ? 1 : 0;

    m_bNoChannel = false;
    m_bEraseConfirmed = false;
    m_strFinished.clear();
    ShowDlgItem(IDC_CHANNEL_LINE, true);
    SetDlgItemText(IDC_CHANNEL_LINE, "");
    // CH 01 is the starting place set above, so a search is needed just when it is not chosen.
    // With CH 03 and CH 05 chosen it stops at i = 2, giving index 2 and channel 3.
    if (!m_abSelection[0]) {
        int i = 1;
        while (i <= kLastIndex && !m_abSelection[i])
            ++i;
        if (i <= kLastIndex) {
            m_nIndex = i;
            m_nChannel = i + 1;
            // With CH 31 as the first chosen channel there is none after it, so the pass is at its
            // end from the start.
            if (i == kLastIndex)
                m_bEnd = 1;
        } else {
            // Only possible with validation disabled; the page then ends at
            // once without addressing a channel.
            m_bNoChannel = true;
            MessageBox("Error: No channel selected! ", std::string(), MB_OK | MB_ICONWARNING);
        }
    }
    StartSequence();
    return CPropertyPageEx::OnSetActive();
}

bool CVuskTargetPage::OnQueryCancel() { return AskCancel("Are you sure you want to quit! "); }

bool CVuskTargetPage::CurrentChannelFinished() const
{
    // A stream that ran to its end before the question finished its
    // channel, though the page had not yet taken the step that says so
    // (the version asked after the stream comes after it).
    return m_nStep == STEP_CHANNEL_DONE || m_nStep == STEP_VERSION_AFTER_STREAM ||
           (m_nStep == STEP_STREAM && g_InstrumentLink.IsIdle() && g_InstrumentLink.IsStreamComplete());
}

// Tells where the run was stopped: channel, step and records sent, with a remark when the stream
// had already ended.
std::string CVuskTargetPage::CancelPlace() const
{
    return Format("CH%02d, %s, record %d of %d%s", m_nChannel, StepText().c_str(), g_InstrumentLink.GetLinesSent(),
                  StreamTotal(), CurrentChannelFinished() ? " (its stream complete)" : "");
}

std::string CVuskTargetPage::CancelAdvice() const
{
    // m_strFinished receives a channel when STEP_CHANNEL_DONE runs. A channel whose stream has
    // ended but which has not got that far is added here, so with CH01 finished and CH03 at its
    // closing query the text is "CH01, CH03".
    std::string done = m_strFinished;
    if (CurrentChannelFinished())
        done += (done.empty() ? "" : ", ") + Format("CH%02d", m_nChannel);
    if (done.empty())
        done = "none";
    if (CurrentChannelFinished())
        return Format("The upgrade is incomplete: CH%02d took its whole slave application before the wizard was "
                      "stopped; channels finished: %s. No later channel was touched.\n\nRun the wizard again, "
                      "choose Slave and the channels not finished.",
                      m_nChannel, done.c_str());
    return Format("The upgrade is incomplete: CH%02d was stopped before its slave application was complete and "
                  "will not run it; channels finished: %s.\n\nRun the wizard again, choose Slave and the channels "
                  "not finished, starting with CH%02d.",
                  m_nChannel, done.c_str(), m_nChannel);
}

// The ordinal counts the chosen channels up to and including the current one: with CH 01, 03 and
// 05 chosen and index 2, the line says "Channel 2 of 3".
void CVuskTargetPage::ShowChannelLine(bool jumping)
{
    int total = 0, ordinal = 0;
    for (int i = 0; i < kChannels; ++i)
        if (m_abSelection[i]) {
            ++total;
            if (i <= m_nIndex)
                ++ordinal;
        }
    std::string finished = m_strFinished.empty() ? std::string("none yet") : m_strFinished;
    std::string line = jumping ? Format("Channel %d of %d: CH%02d into its flash monitor", ordinal, total, m_nChannel)
                               : Format("Channel %d of %d: CH%02d.  Done so far: %s", ordinal, total, m_nChannel,
                                        finished.c_str());
    SetDlgItemText(IDC_CHANNEL_LINE, line);
}

// Called for each new channel, so that the figures of the one before do not stand beside its name.
void CVuskTargetPage::ClearCounters()
{
    m_pProgress->SetPos(0);
    m_pCounter->SetWindowText("");
    m_pTimeText->SetWindowText("");
}

void CVuskTargetPage::ShowHeldState()
{
    // The counters have a meaning just while records are going out; in other steps there is
    // nothing to redraw.
    if (m_nStep == STEP_STREAM)
        UpdateProgress();
}

void CVuskTargetPage::UpdateProgress()
{
    ShowStreamProgress(*m_pProgress, *m_pCounter, *m_pTimeText, "Hex-records: ", m_dwStartTime);
}

// Sets the place back to CH 01 for the download pass. m_bEnd must be cleared because the first
// pass left it set, and the download pass would otherwise stop after its first channel.
// m_bCh01Taken is still 0 then, as the first pass does not use it.
void CVuskTargetPage::PhaseTwoRestart()
{
    m_nIndex = 0;
    m_nChannel = 1;
    m_bEnd = 0;
    m_strChannelLabel = Format("\nCH%02d ", 1);
}

// The next chosen channel after the one just sent into its flash monitor;
// never goes past CH 31.
void CVuskTargetPage::SearchJumpPhase()
{
    // Moves on by at least one place. m_bEnd means that the last index was reached, not that
    // nothing was found, so the caller must also look at m_abSelection. With CH 03 and CH 05
    // chosen and index 2, the first call stops at 4 with m_bEnd clear; the next runs to 30 and
    // sets it.
    while (m_nIndex < kLastIndex) {
        ++m_nIndex;
        if (m_abSelection[m_nIndex]) {
            if (m_nIndex == kLastIndex)
                m_bEnd = 1;
            return;
        }
        if (m_nIndex == kLastIndex) {
            m_bEnd = 1;
            return;
        }
    }
    m_bEnd = 1;
}

// CH 01 first when chosen (once), then upwards to CH 31.
void CVuskTargetPage::SearchDownloadPhase()
{
    // Index 0 is both the starting place and CH 01 itself, and the flag tells the two apart. With
    // CH 01 and CH 03 chosen the calls give index 0, then 2, then 30 with m_bEnd set and nothing
    // chosen there. Without the flag CH 01 would be taken again and again.
    if (m_nIndex == 0 && m_abSelection[0] && !m_bCh01Taken) {
        m_bCh01Taken = 1;
    } else if (m_nIndex < kLastIndex) {
        do
            ++m_nIndex;
        while (m_nIndex < kLastIndex && !m_abSelection[m_nIndex]);
    }
    if (m_nIndex >= kLastIndex)
        m_bEnd = 1;
}

// Does one step and returns; m_nStep names what the next call will do. With CH 01, 03 and 05
// chosen, CH 01 gets the upgrade command and CH 03 and 05 the boot request, then the place is set
// back and the three are downloaded in the same order.
void CVuskTargetPage::RunStep()
{
    switch (m_nStep) {
    case STEP_RESET:
        g_InstrumentLink.Reset();
        m_bInProgress = 1;
        g_InstrumentLink.SetSpeed(19200);
        // With no channel there is nothing to address, so the run goes straight to its end.
        m_nStep = m_bNoChannel ? STEP_CHANNELS_DONE : STEP_UPGRADE_COMMAND;
        break;
    case STEP_UPGRADE_COMMAND:
        m_strChannelLabel = Format("\nCH%02d ", m_nChannel);
        Append("\n" + m_strChannelLabel + LoadString(IDS_JUMPING_SLAVE_FMON));
        // The requests take no channel argument, so the channel has to be set before them.
        g_InstrumentLink.SetChannel(m_nChannel);
        ShowChannelLine(true);
        // In front of :: the compiler looks up types and namespaces only, so RunStep here is the
        // recorder's name and not this method.
        RunRecorder().BeginStep(RunStep::kSlaveMonitor, m_nChannel);
        g_InstrumentLink.RequestSlaveUpgrade();
        m_nStep = STEP_AWAIT_UPGRADE;
        break;
    case STEP_AWAIT_UPGRADE:
        if (g_InstrumentLink.IsIdle()) {
            Append("OK");
            RunRecorder().EndStep(StepResult::kDone);
            // The first chosen channel was CH 31, so no other one is left to send into its
            // monitor.
            if (m_nIndex == kLastIndex) {
                PhaseTwoRestart();
                m_nStep = STEP_NEXT_DOWNLOAD_CHANNEL;
            } else {
                m_nStep = STEP_NEXT_BOOT_CHANNEL;
            }
        }
        break;
    case STEP_NEXT_BOOT_CHANNEL:
        SearchJumpPhase();
        // Both tests are needed. At the end with CH 31 not chosen the first pass is over; at the
        // end with CH 31 chosen that channel still has to be sent into its monitor.
        if (m_bEnd && !m_abSelection[m_nIndex]) {
            PhaseTwoRestart();
            m_nStep = STEP_NEXT_DOWNLOAD_CHANNEL;
        } else {
            m_nChannel = m_nIndex + 1;
            g_InstrumentLink.SetChannel(m_nChannel);
            m_nStep = STEP_SLAVE_BOOT;
        }
        break;
    case STEP_SLAVE_BOOT:
        m_bInProgress = 1;
        m_strChannelLabel = Format("\nCH%02d ", m_nChannel);
        Replace(std::string(kWaitText) + "\n" + m_strChannelLabel + LoadString(IDS_JUMPING_SLAVE_FMON));
        g_InstrumentLink.SetChannel(m_nChannel);
        ShowChannelLine(true);
        RunRecorder().BeginStep(RunStep::kSlaveMonitor, m_nChannel);
        g_InstrumentLink.RequestSlaveBoot();
        m_nStep = STEP_AWAIT_SLAVE_BOOT;
        break;
    case STEP_AWAIT_SLAVE_BOOT:
        if (g_InstrumentLink.IsIdle()) {
            Append("OK");
            RunRecorder().EndStep(StepResult::kDone);
            // Set here when the channel just handled was CH 31; any other goes back to the search.
            if (m_bEnd) {
                PhaseTwoRestart();
                m_nStep = STEP_NEXT_DOWNLOAD_CHANNEL;
            } else {
                m_nStep = STEP_NEXT_BOOT_CHANNEL;
            }
        }
        break;
    case STEP_NEXT_DOWNLOAD_CHANNEL:
        SearchDownloadPhase();
        // As in the first pass, m_bEnd with CH 31 chosen still leaves that channel to be
        // downloaded.
        if (m_bEnd && !m_abSelection[m_nIndex]) {
            m_nStep = STEP_CHANNELS_DONE;
        } else {
            m_nChannel = m_nIndex + 1;
            g_InstrumentLink.SetChannel(m_nChannel);
            m_nStep = STEP_ASK_SLAVE_VERSION;
        }
        break;
    case STEP_ASK_SLAVE_VERSION:
        m_strChannelLabel = Format("\nCH%02d ", m_nChannel);
        Replace(std::string(kWaitText) + "\n" + m_strChannelLabel + LoadString(IDS_VALIDATING_SLAVE_FMON));
        // A new channel starts from an empty counter.
        ClearCounters();
        ShowChannelLine(false);
        // This record stays open through the erase, the stream and the closing query;
        // STEP_CHANNEL_DONE ends it.
        RunRecorder().BeginStep(RunStep::kSlave, m_nChannel);
        g_InstrumentLink.RequestSlaveVersion();
        m_nStep = STEP_AWAIT_SLAVE_VERSION;
        break;
    case STEP_AWAIT_SLAVE_VERSION:
        if (g_InstrumentLink.IsIdle()) {
            Append("OK");
            m_nStep = STEP_ERASE;
        }
        break;
    case STEP_ERASE:
        m_strChannelLabel = Format("\nCH%02d ", m_nChannel);
        Append(m_strChannelLabel + LoadString(IDS_DOWNLOADING_RECORDS));
        // On success the link is busy with the erase, and STEP_AWAIT_ERASE waits for it to become
        // idle.
        if (!g_InstrumentLink.StartSlaveDownload()) {
            // Nothing was erased or requested: a missing or broken image is no download.
            Fail("\n\n" + g_InstrumentLink.GetLastBuildError());
            break;
        }
        m_nStep = STEP_AWAIT_ERASE;
        break;
    case STEP_AWAIT_ERASE:
        // The instrument confirms the erase with "!" and begins taking
        // records one step (100 ms) later, with ">OK"; a record that comes
        // sooner is refused and the download never begins. So the stream
        // starts once the erase has been confirmed for the engine's kEraseSettle.
        if (!g_InstrumentLink.IsIdle())
            break;
        // The first call that finds the link idle notes the time; later calls measure from it. The
        // wait is spread over calls and does not block the window.
        if (!m_bEraseConfirmed) {
            m_bEraseConfirmed = true;
            m_dwEraseConfirmed = GetTickCount();
        }
        if (GetTickCount() - m_dwEraseConfirmed >= CInstrumentLink::kEraseSettle) {
            // Cleared so that the next channel times its own erase; otherwise it would measure
            // from this one and start its stream too soon.
            m_bEraseConfirmed = false;
            StartStreamProgress(*m_pProgress, StreamTotal());
            m_dwStartTime = GetTickCount();
            g_InstrumentLink.StartRecordStream();
            m_nStep = STEP_STREAM;
        }
        break;
    case STEP_STREAM:
        UpdateProgress();
        if (g_InstrumentLink.IsIdle()) {
            // Idle is not done: only a stream the instrument saw to its end
            // is a download.
            if (!g_InstrumentLink.IsStreamComplete()) {
                OnLinkLost();
                break;
            }
            Append("OK");
            // Entered before the closing query goes out, so a channel that gives no answer still
            // counts as sent.
            g_UpgradeFacts.anChannel[m_nIndex] = CUpgradeFacts::CHANNEL_SENT;
            // Asked what it runs now; the answer is recorded.
            g_InstrumentLink.RequestSlaveVersion();
            // AwaitAfterQuery measures from this time, so each closing query has to set it anew.
            m_dwQueryStart = GetTickCount();
            m_nStep = STEP_VERSION_AFTER_STREAM;
        }
        break;
    case STEP_VERSION_AFTER_STREAM: {
        // Zero means still waiting. A reply and a timeout both lead on to STEP_CHANNEL_DONE:
        // silence leaves an empty answer in the facts and a line in the log, but does not fail the
        // channel.
        const int answered = AwaitAfterQuery();
        if (answered == 0)
            break;
        std::string reply = answered > 0 ? g_InstrumentLink.GetSlaveVersionReply() : std::string();
        g_UpgradeFacts.astrChannelAnswer[m_nIndex] = reply;
        g_Log.EnsureOpen();
        if (reply.empty())
            g_Log.LogMessage("CH%02d: no answer to the version query after its stream", m_nChannel);
        else
            g_Log.LogMessage("CH%02d answers the version query after its stream: \"%s\" (its flash monitor; the "
                             "slave application's version cannot be read back)",
                             m_nChannel, PrintableLine(reply).c_str());
        m_nStep = STEP_CHANNEL_DONE;
        break;
    }
    case STEP_CHANNEL_DONE:
        g_InstrumentLink.AddUpgradeFlags(8);
        RunRecorder().EndStep(StepResult::kDone);
        m_strFinished += (m_strFinished.empty() ? "" : ", ") + Format("CH%02d", m_nChannel);
        ShowChannelLine(false);
        m_strChannelLabel = Format("\n\nCH%02d ", m_nChannel);
        Append(m_strChannelLabel +
               LoadString(IsSecondToLastPage(*this) ? IDS_DOWNLOAD_COMPLETE_LAST : IDS_DOWNLOAD_COMPLETE_NEXT));
        // m_bEnd is set here only after CH 31. When the last chosen channel is a lower one, the
        // search runs once more, reaches CH 31 unchosen and ends the pass from there.
        m_nStep = m_bEnd ? STEP_CHANNELS_DONE : STEP_NEXT_DOWNLOAD_CHANNEL;
        break;
    case STEP_CHANNELS_DONE:
        if (m_bNoChannel) {
            End();
            break;
        }
        // Where the master application answers, its identity's slave field
        // is shown in the summary beside the carried version.
        g_InstrumentLink.RequestIdentity();
        m_dwQueryStart = GetTickCount();
        m_nStep = STEP_AWAIT_LAST_IDENTITY;
        break;
    case STEP_AWAIT_LAST_IDENTITY: {
        // The answer is information for the summary. Without one bSlaveAfterKnown stays as it was
        // and the page ends in the same way.
        const int answered = AwaitAfterQuery();
        if (answered == 0)
            break;
        g_Log.EnsureOpen();
        if (answered > 0) {
            float master = 0, slave = 0;
            g_InstrumentLink.GetVersions(master, slave);
            g_UpgradeFacts.bSlaveAfterKnown = true;
            g_UpgradeFacts.fSlaveAfter = slave;
            g_Log.LogMessage("After the last channel the master reports slave version %.2f", static_cast<double>(slave));
        } else {
            g_Log.LogMessage("After the last channel the master did not answer its identity query");
        }
        End();
        break;
    }
    default:
        break;
    }
}

// Returns 1 once the link is idle, 0 while waiting and -1 after kAfterQueryWait. Idle is tested
// first, so a reply found on the call that passes the limit still counts.
int CVuskTargetPage::AwaitAfterQuery()
{
    if (g_InstrumentLink.IsIdle())
        return 1;
    if (GetTickCount() - m_dwQueryStart <= kAfterQueryWait)
        return 0;
    // The unanswered query is given up here; the steps that follow wait for an idle link and would
    // otherwise wait on it.
    g_InstrumentLink.Reset();
    return -1;
}

// Reached after the last identity query, or straight from STEP_CHANNELS_DONE when no channel was
// chosen; the closing line tells the two apart.
void CVuskTargetPage::End()
{
    // With no channel chosen nothing was downloaded, so the summary must
    // not count the slave as upgraded.
    if (!m_bNoChannel)
        g_InstrumentLink.AddUpgradeFlags(8);
    OfferFinish();
    Replace(std::string(kWaitText) + "\n" + "\n\nAll Slave Downloads Complete");
    SetDlgItemText(IDC_CHANNEL_LINE, m_bNoChannel ? std::string("No channel was chosen.")
                                                  : "Channels done: " + m_strFinished);
    EndSequence();
}

const char* CVuskTargetPage::StepName(int step) const
{
    // Each row carries its own step value, so the order is free, as the last two rows show. A new
    // step needs a row here to have a name.
    static const CStepName kNames[] = {
        VORLANE_STEP(STEP_RESET),
        VORLANE_STEP(STEP_UPGRADE_COMMAND),
        VORLANE_STEP(STEP_AWAIT_UPGRADE),
        VORLANE_STEP(STEP_NEXT_BOOT_CHANNEL),
        VORLANE_STEP(STEP_SLAVE_BOOT),
        VORLANE_STEP(STEP_AWAIT_SLAVE_BOOT),
        VORLANE_STEP(STEP_NEXT_DOWNLOAD_CHANNEL),
        VORLANE_STEP(STEP_ASK_SLAVE_VERSION),
        VORLANE_STEP(STEP_AWAIT_SLAVE_VERSION),
        VORLANE_STEP(STEP_ERASE),
        VORLANE_STEP(STEP_AWAIT_ERASE),
        VORLANE_STEP(STEP_STREAM),
        VORLANE_STEP(STEP_CHANNEL_DONE),
        VORLANE_STEP(STEP_CHANNELS_DONE),
        VORLANE_STEP(STEP_VERSION_AFTER_STREAM),
        VORLANE_STEP(STEP_AWAIT_LAST_IDENTITY),
    };
    return FindStepName(kNames, sizeof kNames / sizeof kNames[0], step);
}
