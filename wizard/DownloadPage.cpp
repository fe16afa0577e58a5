#include "wizard/DownloadPage.h"

#include "link/InstrumentLink.h"
#include "platform/ui/PropertySheetEx.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/WizardState.h"

namespace {
constexpr uint32_t kBootWait = 10000;  // ms
const char kPowerCycleText[] =
    "In order to connect to the Master Boot loader application.\n   1. Turn the power to the unit off.\n   2. "
    "Leave the power off.\n   3. Press the OK button.\n   4. Then turn the power back on.";
}  // namespace

CDownloadPage::CDownloadPage() : CPropertyPageEx(ConnectPageTemplate(), LoadString(17))
{
    m_pText = GetDlgItem(IDC_PAGE_TEXT);
}

void CDownloadPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PAGE_TEXT, m_pText);
}

void CDownloadPage::Append(const std::string& text)
{
    m_pText->SetWindowText(m_pText->GetWindowText() + text);
}

void CDownloadPage::ShowPowerCycleBox()
{
    MessageBox(kPowerCycleText, std::string(), MB_OK | MB_ICONWARNING);
}

bool CDownloadPage::OnSetActive()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_HIDE);
    sheet->GetDlgItem(ID_WIZNEXT)->EnableWindow(false);
    SetHelpID(104);
    if (Variant().bConnectResetsAndAsks) {
        g_InstrumentLink.Reset();
        m_nStep = 0;
        // The sequence starts only once the operator has closed the box.
        ShowPowerCycleBox();
    } else {
        m_nStep = 0;
    }
    SetTimer(kRunTimer, 100);
    return CPropertyPageEx::OnSetActive();
}

bool CDownloadPage::OnQueryCancel()
{
    if (m_bInProgress)
        return MessageBox(LoadString(28), std::string(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    return MessageBox(LoadString(53), std::string(), MB_YESNO | MB_ICONWARNING) == IDYES;
}

int CDownloadPage::OnWizardNext()
{
    return CPropertyPageEx::OnWizardNext();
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
    g_InstrumentLink.Reset();
    ShowPowerCycleBox();
    m_pText->SetWindowText("\n");
    m_nStep = 1;
    SetTimer(kRunTimer, 100);
}

void CDownloadPage::OnTimer(unsigned id)
{
    if (id == kRunTimer) {
        if (g_InstrumentLink.HasTimedOut()) {
            KillTimer(kRunTimer);
            m_bInProgress = 0;
            Append(LoadString(29));
            GetSheet()->SetWizardButtons(PSWIZB_BACK);
        } else {
            RunStep();
        }
    } else if (id == kAdvanceTimer) {
        KillTimer(kAdvanceTimer);
        GetSheet()->PressButton(PSBTN_NEXT);
    }
    CPropertyPageEx::OnTimer(id);
}

void CDownloadPage::RunStep()
{
    switch (m_nStep) {
    case 0:
        g_InstrumentLink.Reset();
        g_InstrumentLink.SetSpeed(115200);
        m_bInProgress = 1;
        // Recovery: the test page found no instrument, so the boot loader
        // cannot be caught; go straight on to the boot wait.
        m_nStep = (Variant().bNoPresenceRecovery && g_InstrumentLink.m_bNoPresence) ? 4 : 1;
        break;
    case 1:
        Append("\n" + LoadString(63));
        g_InstrumentLink.RequestBootPrompt();
        m_nStep = 2;
        break;
    case 2:
        if (g_InstrumentLink.IsIdle()) {
            Append("OK");
            m_nStep = 3;
        }
        break;
    case 3:
        Append(LoadString(64));
        g_InstrumentLink.RequestFlashMonitor();
        m_nStep = 4;
        break;
    case 4:
        if (g_InstrumentLink.IsIdle()) {
            Append("OK");
            m_nStep = 5;
        }
        break;
    case 5:
        Append("\nPlease wait for system to boot...");
        BeginWaitCursor();
        WaitKeepingEventLoop(kBootWait);
        Append("OK");
        EndWaitCursor();
        m_nStep = 7;
        break;
    case 7: {
        Append(LoadString(65));
        CPropertySheetEx* sheet = GetSheet();
        if (g_bUnattended) {
            SetTimer(kAdvanceTimer, 3000);
        } else {
            sheet->SetWizardButtons(PSWIZB_NEXT);
            sheet->GetDlgItem(ID_WIZNEXT)->EnableWindow(true);
            sheet->SetDefaultButton(ID_WIZNEXT);
        }
        KillTimer(kRunTimer);
        m_bInProgress = 0;
        break;
    }
    default:
        break;
    }
}
