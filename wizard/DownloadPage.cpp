#include "wizard/DownloadPage.h"

#include "link/InstrumentLink.h"
#include "ui/PropertySheetEx.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/LineAdvice.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/WizardState.h"
#include "wizard/RunRecorder.h"

namespace {
constexpr uint32_t kBootWait = 10000;  // ms
const char kPowerCycleText[] =
    "In order to connect to the Master Boot loader application.\n   1. Turn the power to the unit off.\n   2. "
    "Leave the power off.\n   3. Press the OK button.\n   4. Then turn the power back on.";
}  // namespace

CDownloadPage::CDownloadPage() : CSequencePage(ConnectPageTemplate(), LoadString(IDS_CONNECT_TITLE)) {}

void CDownloadPage::ShowPowerCycleBox()
{
    MessageBox(kPowerCycleText, std::string(), MB_OK | MB_ICONWARNING);
}

bool CDownloadPage::OnSetActive()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_HIDE);
    sheet->GetDlgItem(ID_WIZNEXT)->EnableWindow(false);
    SetHelpID(kHelpConnect);
    if (Variant().bConnectResetsAndAsks) {
        g_InstrumentLink.Reset();
        // The sequence starts only once the operator has closed the box.
        ShowPowerCycleBox();
    }
    StartSequence();
    return CPropertyPageEx::OnSetActive();
}

bool CDownloadPage::OnQueryCancel() { return AskCancel(LoadString(IDS_CONFIRM_CANCEL)); }

std::string CDownloadPage::CancelAdvice() const
{
    return "The upgrade is incomplete: the master controller may have been left in its boot loader or its flash "
           "monitor; its application has not been changed.\n\nSwitch the power supply off and on again, then run "
           "the wizard again to upgrade.";
}

bool CDownloadPage::OnCommand(int id)
{
    if (id == IDC_RETRY && Variant().bHasRetry) {
        OnRetry();
        return true;
    }
    return CPropertyPageEx::OnCommand(id);
}

// Starts again at the boot prompt, whatever the first pass skipped; the
// line speed and the in-progress flag stay as they are.
void CDownloadPage::OnRetry()
{
    // An adapter plugged back in is a new device: the port is opened afresh.
    if (g_InstrumentLink.IsLineGone() || !PortOpenFailure().empty())
        g_InstrumentLink.RequestReopen();
    g_InstrumentLink.Reset();
    ShowPowerCycleBox();
    m_pText->SetWindowText("\n");
    m_bLinkLost = false;
    m_nStep = STEP_ASK_BOOT_PROMPT;
    SetTimer(kRunTimer, 100);
}

// Back stays hidden, so the operator is left with Retry and Cancel.
void CDownloadPage::OnLinkLost()
{
    CSequencePage::OnLinkLost();
    Append(LineAdvice(Variant().bHasRetry ? "press Retry" : "run the wizard again"));
    GetSheet()->SetWizardButtons(PSWIZB_BACK);
}

void CDownloadPage::RunStep()
{
    switch (m_nStep) {
    case STEP_RESET:
        g_InstrumentLink.Reset();
        g_InstrumentLink.SetSpeed(115200);
        m_bInProgress = 1;
        RunRecorder().BeginStep(RunStep::kBootLoader);
        // Recovery: the test page found no instrument, so the boot loader
        // cannot be caught; go straight on to the boot wait.
        m_nStep = (Variant().bNoPresenceRecovery && g_InstrumentLink.m_bNoPresence) ? STEP_AWAIT_FMON
                                                                                    : STEP_ASK_BOOT_PROMPT;
        break;
    case STEP_ASK_BOOT_PROMPT:
        Append("\n" + LoadString(IDS_CONNECTING));
        g_InstrumentLink.RequestBootPrompt();
        m_nStep = STEP_AWAIT_BOOT_PROMPT;
        break;
    case STEP_AWAIT_BOOT_PROMPT:
        if (g_InstrumentLink.IsIdle()) {
            Append("OK");
            m_nStep = STEP_ENTER_FMON;
        }
        break;
    case STEP_ENTER_FMON:
        Append(LoadString(IDS_JUMPING_MASTER_FMON));
        g_InstrumentLink.RequestFlashMonitor();
        m_nStep = STEP_AWAIT_FMON;
        break;
    case STEP_AWAIT_FMON:
        if (g_InstrumentLink.IsIdle()) {
            Append("OK");
            m_nStep = STEP_BOOT_WAIT;
        }
        break;
    case STEP_BOOT_WAIT:
        Append("\nPlease wait for system to boot...");
        BeginWaitCursor();
        WaitKeepingEventLoop(kBootWait);
        Append("OK");
        EndWaitCursor();
        m_nStep = STEP_DONE;
        break;
    case STEP_DONE:
        Append(LoadString(IDS_MASTER_FMON_REACHED));
        RunRecorder().EndStep(StepResult::kDone);
        EndSequence(true);
        break;
    default:
        break;
    }
}

const char* CDownloadPage::StepName(int step) const
{
    static const CStepName kNames[] = {
        VORLANE_STEP(STEP_RESET),
        VORLANE_STEP(STEP_ASK_BOOT_PROMPT),
        VORLANE_STEP(STEP_AWAIT_BOOT_PROMPT),
        VORLANE_STEP(STEP_ENTER_FMON),
        VORLANE_STEP(STEP_AWAIT_FMON),
        VORLANE_STEP(STEP_BOOT_WAIT),
        VORLANE_STEP(STEP_DONE),
    };
    return FindStepName(kNames, sizeof kNames / sizeof kNames[0], step);
}
