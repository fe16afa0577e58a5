#include "wizard/TestSerial.h"

#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "platform/Format.h"
#include "ui/PropertySheetEx.h"
#include "wizard/LineAdvice.h"
#include "wizard/PageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/WizardSheetEx.h"
#include "wizard/RunRecorder.h"

namespace {
const char kWaitingText[] = "Please wait while the Flash Download Wizard tests your serial port...";
const char kNoPresenceText[] =
    "Instrument presence not detected!\n You can press <Back to try again.\nThe current firmware version numbers "
    "were not read.\n You may have a corrupt Master Application.\n You can press Next> to attempt a recovery.";
}  // namespace

CTestSerial::CTestSerial() : CPropertyPageEx(TestTemplate(), LoadString(IDS_TEST_TITLE)) {}

void CTestSerial::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_TEST_PROGRESS, m_pProgress); }

bool CTestSerial::OnSetActive()
{
    GetSheet()->SetWizardButtons(0);
    SetHelpID(kHelpTest);
    m_strStatus = kWaitingText;
    SetDlgItemText(IDC_TEST_STATUS, m_strStatus);
    g_InstrumentLink.Reset();
    m_nStep = STEP_RESET;
    m_eOutcome = EOutcome::Running;
    SetTimer(kRunTimer, kRunPeriod);
    return CPropertyPageEx::OnSetActive();
}

bool CTestSerial::OnKillActive()
{
    // The machine belongs to the page on screen.
    KillTimer(kRunTimer);
    return CPropertyPageEx::OnKillActive();
}

int CTestSerial::OnWizardBack()
{
    // A fresh attempt must not inherit the recovery flag that OnNoAnswer set.
    if (Variant().bNoPresenceRecovery)
        g_InstrumentLink.m_bNoPresence = 0;
    g_LinkThread.Stop(1);
    return CPropertyPageEx::OnWizardBack();
}

bool CTestSerial::OnQueryCancel() { return AskCancel(*this); }

void CTestSerial::AddProgress()
{
    if (m_nProgress < 100)
        ++m_nProgress;
    if (m_pProgress)
        m_pProgress->SetPos(m_nProgress);
}

void CTestSerial::OnTimer(unsigned id)
{
    AddProgress();
    if (id == kRunTimer) {
        // A run tick adds two in all, so after step 0 zeroes the bar it fills in 50 ticks, about
        // 25 seconds, and then stays at 100 until an outcome.
        AddProgress();
        // The timeout is tested before the step, so a request that has timed out is never judged
        // as a reply in step 3.
        if (g_InstrumentLink.HasTimedOut())
            OnNoAnswer();
        else
            RunStep();
    }
    CPropertyPageEx::OnTimer(id);
}

// The link thread found no port to open: nothing is ever sent, so no reply
// can time out. Say so and let the operator go back for another port.
bool CTestSerial::PortFailed()
{
    // The connection keeps a port that failed to open, with its status.
    if (!g_LinkThread.IsRunning() || g_InstrumentLink.LastOpenStatus() == COMM_SUCCESS)
        return false;
    KillTimer(kRunTimer);
    const std::string why = PortOpenFailure();
    SetDlgItemText(IDC_TEST_STATUS,
                   GetDlgItemText(IDC_TEST_STATUS) +
                       Format("\n\nThe serial port could not be opened (%s).\nClick <Back to select another port.",
                              why.c_str()));
    RunRecorder().EndStep(StepResult::kFailed, Format("The serial port could not be opened (%s).", why.c_str()));
    GetSheet()->SetWizardButtons(PSWIZB_BACK);
    return true;
}

void CTestSerial::RunStep()
{
    switch (m_nStep) {
    case STEP_RESET:
        m_nProgress = 0;
        if (m_pProgress) {
            m_pProgress->SetRange(0, 100);
            m_pProgress->SetPos(0);
            m_pProgress->ShowWindow(SW_SHOW);
        }
        g_InstrumentLink.Reset();
        RunRecorder().BeginStep(RunStep::kIdentify);
        m_nStep = STEP_START_LINK;
        break;
    case STEP_START_LINK:
        g_LinkThread.Start();
        m_nStep = STEP_ASK_IDENTITY;
        break;
    case STEP_ASK_IDENTITY:
        g_InstrumentLink.RequestIdentity();
        m_nStep = STEP_AWAIT_IDENTITY;
        break;
    case STEP_AWAIT_IDENTITY: {
        if (!g_InstrumentLink.IsIdle()) {
            PortFailed();
            break;
        }
        float master = 0, slave = 0;
        g_InstrumentLink.GetVersions(master, slave);
        m_nStep = master >= 0 && slave >= 0 ? STEP_ANSWERED : STEP_CORRUPT_REPLY;
        break;
    }
    case STEP_CORRUPT_REPLY:
        KillTimer(kRunTimer);
        SetDlgItemText(IDC_TEST_STATUS, GetDlgItemText(IDC_TEST_STATUS) + LoadString(IDS_VERSIONS_CORRUPT));
        m_eOutcome = EOutcome::CorruptReply;
        RunRecorder().EndStep(StepResult::kFailed, LoadString(IDS_VERSIONS_CORRUPT));
        GetSheet()->SetWizardButtons(PSWIZB_BACK);
        break;
    case STEP_ANSWERED:
        KillTimer(kRunTimer);
        if (m_pProgress)
            m_pProgress->SetPos(100);
        SetDlgItemText(IDC_TEST_STATUS, GetDlgItemText(IDC_TEST_STATUS) + LoadString(IDS_SERIAL_OK));
        m_eOutcome = EOutcome::Answered;
        RunRecorder().NoteIdentityBefore();
        RunRecorder().EndStep(StepResult::kDone);
        GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        break;
    default:
        break;
    }
}

void CTestSerial::OnNoAnswer()
{
    KillTimer(kRunTimer);
    // A line that went away is said so: Back and Next open the port afresh.
    SetDlgItemText(IDC_TEST_STATUS, LoadString(IDS_NO_ANSWER) + LineAdvice("press <Back, then Next to test again"));
    m_eOutcome = EOutcome::NoAnswer;
    RunRecorder().EndStep(StepResult::kNoAnswer, LoadString(IDS_NO_ANSWER));
    if (m_pProgress)
        m_pProgress->ShowWindow(SW_HIDE);
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    if (Variant().bNoPresenceRecovery) {
        MessageBox(kNoPresenceText, std::string(), MB_OK | MB_ICONWARNING);
        g_InstrumentLink.m_bNoPresence = 1;
    }
}
