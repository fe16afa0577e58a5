#include "wizard/SequencePage.h"

#include "link/InstrumentLink.h"
#include "platform/Format.h"
#include "ui/PropertySheetEx.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/StreamProgress.h"
#include "wizard/StringTable.h"
#include "wizard/WizardState.h"
#include "wizard/RunRecorder.h"

CSequencePage::CSequencePage(const CDialogTemplate& tmpl, const std::string& headerTitle)
    : CPropertyPageEx(tmpl, headerTitle)
{
    m_pText = GetDlgItem(IDC_PAGE_TEXT);
}

void CSequencePage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PAGE_TEXT, m_pText);
}

void CSequencePage::StartSequence()
{
    m_bHeld = false;
    m_nStep = 0;
    m_bCompleted = false;
    m_bLinkLost = false;
    SetTimer(kRunTimer, 100);
}

void CSequencePage::Append(const std::string& text)
{
    m_pText->SetWindowText(m_pText->GetWindowText() + text);
}

void CSequencePage::Replace(const std::string& text) { m_pText->SetWindowText(text); }

void CSequencePage::Fail(const std::string& text)
{
    KillTimer(kRunTimer);
    m_bInProgress = 0;
    Append(text);
    RunRecorder().EndStep(m_bLinkLost ? StepResult::kLinkLost : StepResult::kFailed, text);
}

void CSequencePage::OnLinkLost()
{
    m_bLinkLost = true;
    Fail(LoadString(IDS_LINK_LOST));
}

void CSequencePage::OnTimer(unsigned id)
{
    if (id == kRunTimer && m_bHeld) {
        // Held while the operator is asked whether to quit, and for good
        // once the answer was Yes (the wizard is closing).
    } else if (id == kRunTimer) {
        if (g_InstrumentLink.HasTimedOut())
            OnLinkLost();
        else
            RunStep();
    } else if (id == kAdvanceTimer) {
        KillTimer(kAdvanceTimer);
        GetSheet()->PressButton(PSBTN_NEXT);
    }
    CPropertyPageEx::OnTimer(id);
}

bool CSequencePage::AskCancel(const std::string& idleQuestion)
{
    if (!m_bInProgress)
        return MessageBox(idleQuestion, std::string(), MB_YESNO | MB_ICONWARNING) == IDYES;
    // The line and the sequence hold still while the operator decides: no
    // record goes out and no step is taken behind the question, so a Yes
    // finds what the question was asked about, and the page, the log and
    // the advice that follow tell what reached the instrument. A No goes on
    // from there (the instrument waits for the next record as long as it
    // takes).
    g_InstrumentLink.HoldStream(1);
    m_bHeld = true;
    ShowHeldState();
    bool quit = MessageBox(LoadString(IDS_QUIT_DURING_DOWNLOAD), std::string(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    if (!quit) {
        m_bHeld = false;
        g_InstrumentLink.HoldStream(0);
    }
    return quit;
}

bool CSequencePage::OfferFinish()
{
    if (!IsSecondToLastPage(*this))
        return false;
    CPropertySheetEx* sheet = GetSheet();
    CControl* next = sheet->GetDlgItem(ID_WIZNEXT);
    next->SetWindowText("&Finish");
    sheet->GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
    next->EnableWindow(true);
    sheet->SetDefaultButton(ID_WIZNEXT);
    return true;
}

void CSequencePage::EndSequence(bool postNext)
{
    if (g_bUnattended) {
        SetTimer(kAdvanceTimer, 3000);
    } else {
        CPropertySheetEx* sheet = GetSheet();
        if (postNext)
            sheet->SetWizardButtons(PSWIZB_NEXT);
        sheet->GetDlgItem(ID_WIZNEXT)->EnableWindow(true);
        sheet->SetDefaultButton(ID_WIZNEXT);
    }
    KillTimer(kRunTimer);
    m_bInProgress = 0;
    m_bCompleted = true;
}

std::string CSequencePage::CancelPlace() const { return StepText(); }

std::string CSequencePage::StepText() const { return Format("step %d (%s)", m_nStep, StepName(m_nStep)); }

const char* FindStepName(const CStepName* names, size_t count, int step)
{
    for (size_t i = 0; i < count; ++i)
        if (names[i].nStep == step)
            return names[i].pszName;
    return "?";
}
