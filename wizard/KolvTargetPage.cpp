#include "wizard/KolvTargetPage.h"

#include "foundation/LogFile.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "wizard/StringTable.h"
#include "wizard/UpgradeFacts.h"
#include "wizard/Variant.h"
#include "wizard/VersionsPage.h"
#include "wizard/WizardState.h"
#include "wizard/RunRecorder.h"

CKolvTargetPage::CKolvTargetPage() : CTargetPage(LoadString(IDS_MASTER_TARGET_TITLE)) {}

bool CKolvTargetPage::OnSetActive()
{
    OpenDownload();
    if (Variant().bMasterPageResetsOnActivate)
        g_InstrumentLink.Reset();
    m_bNotVerified = false;
    StartSequence();
    return CPropertyPageEx::OnSetActive();
}

bool CKolvTargetPage::OnQueryCancel() { return AskCancel(LoadString(IDS_CONFIRM_CANCEL)); }

std::string CKolvTargetPage::CancelPlace() const
{
    return Format("%s, record %d of %d", StepText().c_str(), g_InstrumentLink.GetLinesSent(), StreamTotal());
}

std::string CKolvTargetPage::CancelAdvice() const
{
    return Format("The upgrade is incomplete: the master application was stopped at record %d of %d, and the master "
                  "controller will not start it.\n\nRun the wizard again and choose Master; when it asks, cycle the "
                  "power so that the boot loader, which a download does not change, takes the firmware again.",
                  g_InstrumentLink.GetLinesSent(), StreamTotal());
}

void CKolvTargetPage::ShowHeldState()
{
    if (m_nStep == STEP_STREAM)
        UpdateProgress();
}

void CKolvTargetPage::UpdateProgress()
{
    ShowStreamProgress(*m_pProgress, *m_pCounter, *m_pTimeText, "S-records: ", m_dwStartTime);
}

void CKolvTargetPage::RunStep()
{
    switch (m_nStep) {
    case STEP_RESET:
        g_InstrumentLink.Reset();
        m_bInProgress = 1;
        m_nStep = STEP_LOAD_IMAGE;
        break;
    case STEP_LOAD_IMAGE:
        RunRecorder().BeginStep(RunStep::kMaster);
        Append("\n" + LoadString(IDS_DOWNLOADING_RECORDS_LINE));
        if (!g_InstrumentLink.StartMasterDownload()) {
            // Nothing was requested: a missing or broken image is no download.
            Fail("\n\n" + g_InstrumentLink.GetLastBuildError());
            break;
        }
        m_nStep = STEP_AWAIT_DOWNLOAD_START;
        break;
    case STEP_AWAIT_DOWNLOAD_START:
        if (g_InstrumentLink.IsIdle()) {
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
            g_UpgradeFacts.bMasterSent = true;
            g_UpgradeFacts.bMasterEndSilent = g_InstrumentLink.EndRecordUnanswered() != 0;
            Append("OK");
            m_nStep = STEP_BOOT_WAIT;
        }
        break;
    case STEP_BOOT_WAIT:
        Append("\nPlease wait (30 secs) for system to boot...");
        BeginWaitCursor();
        WaitKeepingEventLoop(kBootWait);
        Append("OK");
        EndWaitCursor();
        m_nStep = STEP_ASK_IDENTITY;
        break;
    case STEP_ASK_IDENTITY:
        // Every record out proves nothing by itself (no master record is
        // answered, and the protocol reads nothing back): the new
        // application must answer its identity query with the version this
        // wizard carries. Steps 6 and 7 come between the boot wait and the
        // end, which stays step 5.
        g_InstrumentLink.Reset();
        g_InstrumentLink.SetSpeed(CSerialConnection::kApplicationSpeed);
        g_InstrumentLink.RequestIdentity();
        m_nStep = STEP_AWAIT_IDENTITY;
        break;
    case STEP_AWAIT_IDENTITY:
        if (g_InstrumentLink.IsIdle()) {
            if (!VerifyMaster())
                break;
            m_nStep = STEP_DONE;
        }
        break;
    case STEP_DONE:
        g_InstrumentLink.AddUpgradeFlags(2);
        RunRecorder().EndStep(StepResult::kDone);
        Append(LoadString(OfferFinish() ? IDS_DOWNLOAD_COMPLETE : IDS_DOWNLOAD_COMPLETE_NEXT));
        EndSequence();
        break;
    default:
        break;
    }
}

bool CKolvTargetPage::VerifyMaster()
{
    CUpgradeFacts& facts = g_UpgradeFacts;
    float master = 0, slave = 0;
    g_InstrumentLink.GetVersions(master, slave);
    float carried = 0, carriedSlave = 0;
    ReadVersionTable(carried, carriedSlave);
    facts.fMasterCarried = carried;
    facts.fSlaveCarried = carriedSlave;
    facts.bMasterAnswered = true;
    facts.fMasterAfter = master;
    facts.strIdentityAfter = g_InstrumentLink.GetIdentity();
    g_Log.EnsureOpen();
    g_Log.LogMessage("Master application answers after the upgrade: version %.2f", static_cast<double>(master));
    // Compared as the two-decimal numbers both are.
    if (VersionHundredths(master) == VersionHundredths(carried)) {
        facts.bMasterVerified = true;
        g_Log.LogMessage("Master upgrade verified: the master reports v%.2f", static_cast<double>(master));
        return true;
    }
    facts.bMasterNotRunning = true;
    m_bNotVerified = true;
    const std::string what = facts.MasterNotRunningText();
    g_Log.LogMessage("%s", what.c_str());
    Fail("\n\n" + what + "\n\n" + NotRunningAdvice());
    return false;
}

std::string CKolvTargetPage::NotRunningAdvice()
{
    return "Cycle the power to the supply and run the wizard again, choosing Master. If the master then still "
           "answers with its old version, do not use the supply: keep the log and call service.";
}

const char* CKolvTargetPage::StepName(int step) const
{
    static const CStepName kNames[] = {
        VORLANE_STEP(STEP_RESET),
        VORLANE_STEP(STEP_LOAD_IMAGE),
        VORLANE_STEP(STEP_AWAIT_DOWNLOAD_START),
        VORLANE_STEP(STEP_STREAM),
        VORLANE_STEP(STEP_BOOT_WAIT),
        VORLANE_STEP(STEP_DONE),
        VORLANE_STEP(STEP_ASK_IDENTITY),
        VORLANE_STEP(STEP_AWAIT_IDENTITY),
    };
    return FindStepName(kNames, sizeof kNames / sizeof kNames[0], step);
}
