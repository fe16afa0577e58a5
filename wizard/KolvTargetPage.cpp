#include "wizard/KolvTargetPage.h"

#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/ui/PropertySheetEx.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/WizardState.h"

std::string FormatTimeRemaining(double fraction, double seconds)
{
    if (fraction == 1.0)
        return "Finished !!!";
    int secs = static_cast<int>(seconds) % 60;
    if (seconds < 60) {
        if (secs < 1)
            return "Estimated Time Remaining:  Less than a second";
        return Format("Estimated Time Remaining:  %d second%s", secs, secs == 1 ? "" : "s");
    }
    int mins = static_cast<int>(seconds * (1.0 / 60));
    return Format("Estimated Time Remaining:  %d minute%s, %d second%s", mins, mins == 1 ? "" : "s", secs,
                  secs == 1 ? "" : "s");
}

bool IsSecondToLastPage(const CPropertyPageEx& page)
{
    const CPropertySheetEx* sheet = page.GetSheet();
    return sheet && sheet->GetPageCount() == sheet->GetActiveIndex() + 2;
}

void StartStreamProgress(CControl& bar, int count)
{
    // The 16-bit range would wrap for an image of 65536 records or more.
    if (count > 0xFFFF)
        bar.SetRange32(0, count);
    else
        bar.SetRange(0, count);
    bar.SetPos(0);
}

void ShowStreamProgress(CControl& bar, CControl& counter, CControl& timeText, const char* label,
                        uint32_t startTime)
{
    int sent = g_InstrumentLink.GetLinesSent();
    int count = g_InstrumentLink.GetRecordCount();
    bar.SetPos(sent);
    counter.SetWindowText(label + Format("%4d/%d", sent, count));
    if (count <= 0)
        return;
    double elapsed = static_cast<double>(GetTickCount() - startTime) * 0.001;
    double fraction = static_cast<double>(sent) / static_cast<double>(count);
    if (fraction > 0.02) {
        double left = (elapsed / fraction) * (1 - fraction);
        timeText.SetWindowText(FormatTimeRemaining(fraction, left));
    }
}

CKolvTargetPage::CKolvTargetPage() : CPropertyPageEx(TargetPageTemplate(), LoadString(21))
{
    m_pTimeText = GetDlgItem(IDC_TIME_REMAINING);
    m_pCounter = GetDlgItem(IDC_RECORD_COUNTER);
    m_pText = GetDlgItem(IDC_PAGE_TEXT);
    m_pProgress = GetDlgItem(IDC_TARGET_PROGRESS);
}

void CKolvTargetPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TIME_REMAINING, m_pTimeText);
    DDX_Control(pDX, IDC_RECORD_COUNTER, m_pCounter);
    DDX_Control(pDX, IDC_PAGE_TEXT, m_pText);
    DDX_Control(pDX, IDC_TARGET_PROGRESS, m_pProgress);
}

void CKolvTargetPage::Append(const std::string& text)
{
    m_pText->SetWindowText(m_pText->GetWindowText() + text);
}

bool CKolvTargetPage::OnSetActive()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_HIDE);
    sheet->GetDlgItem(ID_WIZNEXT)->EnableWindow(false);
    SetHelpID(109);
    if (Variant().bMasterPageResetsOnActivate)
        g_InstrumentLink.Reset();
    m_nStep = 0;
    SetTimer(kRunTimer, 100);
    return CPropertyPageEx::OnSetActive();
}

bool CKolvTargetPage::OnQueryCancel()
{
    if (m_bInProgress)
        return MessageBox(LoadString(28), std::string(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    return MessageBox(LoadString(53), std::string(), MB_YESNO | MB_ICONWARNING) == IDYES;
}

// The sequence stops where it stands; the buttons stay as they are, so only
// Cancel leads on.
void CKolvTargetPage::Fail(const std::string& text)
{
    KillTimer(kRunTimer);
    m_bInProgress = 0;
    Append(text);
}

void CKolvTargetPage::OnTimer(unsigned id)
{
    if (id == kRunTimer) {
        if (g_InstrumentLink.HasTimedOut())
            Fail(LoadString(29));
        else
            RunStep();
    } else if (id == kAdvanceTimer) {
        KillTimer(kAdvanceTimer);
        GetSheet()->PressButton(PSBTN_NEXT);
    }
    CPropertyPageEx::OnTimer(id);
}

void CKolvTargetPage::UpdateProgress()
{
    ShowStreamProgress(*m_pProgress, *m_pCounter, *m_pTimeText, "S-records: ", m_dwStartTime);
}

void CKolvTargetPage::RunStep()
{
    switch (m_nStep) {
    case 0:
        g_InstrumentLink.Reset();
        m_bInProgress = 1;
        m_nStep = 1;
        break;
    case 1:
        Append("\n" + LoadString(16));
        if (!g_InstrumentLink.StartMasterDownload()) {
            // Nothing was requested: a missing or broken image is no download.
            Fail("\n\n" + g_InstrumentLink.GetLastBuildError());
            break;
        }
        m_nStep = 2;
        break;
    case 2:
        if (g_InstrumentLink.IsIdle()) {
            StartStreamProgress(*m_pProgress, g_InstrumentLink.GetRecordCount());
            m_dwStartTime = GetTickCount();
            g_InstrumentLink.StartRecordStream();
            m_nStep = 3;
        }
        break;
    case 3:
        UpdateProgress();
        if (g_InstrumentLink.IsIdle()) {
            Append("OK");
            m_nStep = 4;
        }
        break;
    case 4:
        Append("\nPlease wait (30 secs) for system to boot...");
        BeginWaitCursor();
        WaitKeepingEventLoop(kBootWait);
        Append("OK");
        EndWaitCursor();
        m_nStep = 5;
        break;
    case 5: {
        g_InstrumentLink.AddUpgradeFlags(2);
        CPropertySheetEx* sheet = GetSheet();
        bool last = IsSecondToLastPage(*this);
        CControl* next = sheet->GetDlgItem(ID_WIZNEXT);
        if (last) {
            next->SetWindowText("&Finish");
            sheet->GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
            next->EnableWindow(true);
            sheet->SetDefaultButton(ID_WIZNEXT);
        }
        Append(LoadString(last ? 31 : 12));
        if (g_bUnattended) {
            SetTimer(kAdvanceTimer, 3000);
        } else {
            next->EnableWindow(true);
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
