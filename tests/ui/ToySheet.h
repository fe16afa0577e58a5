/*
 * Builds a small, predictable wizard and a word-entry dialog that together exercise buttons,
 * timers, data exchange, help and page removal. ToySheet owns its three pages as members, plus one
 * log they share, so a test can read the order of handler calls across pages. Next on the welcome
 * page moves to the work page, or removes it first and goes to the summary. The work page counts
 * ten timer ticks before it lets the wizard go on, and Finish on the summary page ends the sheet.
 * EntryDialog can run with or without a sheet.
 */
#pragma once
// A three-page wizard used by the headless and the Qt tests: a welcome page
// that refuses Next until its box is ticked, a work page driven by a timer,
// and a summary page that turns Finish into "Close".
#include <string>
#include <vector>

#include "ui/Dialog.h"
#include "ui/PropertySheetEx.h"

namespace toy {

enum {
    IDC_ALLOW = 1001,   // welcome: check box, Next allowed when ticked
    IDC_SKIP = 1002,    // welcome: check box, removes the work page on Next
    // The three ids stay consecutive, because GetCheckedRadioButton() is given the first and the
    // last of the range.
    IDC_PORT1 = 1003,   // welcome: radio group of three
    IDC_PORT2 = 1004,
    IDC_PORT3 = 1005,
    IDC_STATUS = 1006,  // work: running text
    IDC_PROGRESS = 1007,
    IDC_WAIT = 1008,    // work: button that waits 10 s keeping the loop
    IDC_REPORT = 1023,  // summary text
    IDC_PROMPT = 1030,  // dialog
    IDC_ENTRY = 1029,
};

inline CDialogTemplate WelcomeTemplate()
{
    CDialogTemplate t;
    t.id = 135;
    t.cx = 320;
    t.cy = 180;
    t.caption = " Toy Wizard";
    // CS_GROUP on COM1 starts the radio group that DDX_Radio numbers from 0. COM3 is created
    // disabled, which gives tests a control that refuses clicks.
    t.controls = {
        {IDC_STATIC, EControlKind::StaticText,
         "Welcome to the toy wizard. Tick the box to go on; this text is long enough to wrap over "
         "several lines of the page.",
         115, 8, 190, 40, 0, ""},
        {IDC_STATIC, EControlKind::BitmapStatic, "", 7, 7, 100, 118, 0, "TOY_PICTURE"},
        {IDC_ALLOW, EControlKind::CheckBox, "Allow leaving this page", 115, 60, 150, 10, 0, ""},
        {IDC_SKIP, EControlKind::CheckBox, "Skip the work page", 115, 74, 150, 10, 0, ""},
        {IDC_STATIC, EControlKind::GroupBox, "Port", 115, 90, 100, 60, 0, ""},
        {IDC_PORT1, EControlKind::RadioButton, "COM1", 125, 102, 50, 10, CS_GROUP, ""},
        {IDC_PORT2, EControlKind::RadioButton, "COM2", 125, 116, 50, 10, 0, ""},
        {IDC_PORT3, EControlKind::RadioButton, "COM3", 125, 130, 50, 10, CS_DISABLED, ""},
    };
    return t;
}

inline CDialogTemplate WorkTemplate()
{
    CDialogTemplate t;
    t.id = 141;
    t.cx = 320;
    t.cy = 180;
    t.caption = " Toy Wizard";
    t.controls = {
        {IDC_STATUS, EControlKind::StaticText, "Please wait while the toy works...", 7, 7, 50, 14, 0, ""},
        {IDC_PROGRESS, EControlKind::ProgressBar, "", 7, 120, 250, 12, 0, ""},
        {IDC_WAIT, EControlKind::PushButton, "Wait", 7, 150, 50, 14, 0, ""},
    };
    return t;
}

inline CDialogTemplate SummaryTemplate()
{
    CDialogTemplate t;
    t.id = 142;
    t.cx = 320;
    t.cy = 178;
    t.caption = " Toy Wizard";
    // The four numbers are left, top, width and height. The group box leaves a margin of 7 on each
    // side: 7 + 306 + 7 = 320 and 7 + 164 + 7 = 178.
    t.controls = {
        {IDC_STATIC, EControlKind::GroupBox, "Summary Report", 7, 7, 306, 164, 0, ""},
        {IDC_REPORT, EControlKind::StaticText, "", 14, 20, 292, 140, 0, ""},
    };
    return t;
}

inline CDialogTemplate EntryTemplate()
{
    CDialogTemplate t;
    t.id = 158;
    t.cx = 175;
    t.cy = 81;
    t.controls = {
        {IDC_PROMPT, EControlKind::StaticText, "Enter the word.", 7, 7, 161, 10, CS_CENTER, ""},
        {IDC_ENTRY, EControlKind::Edit, "", 37, 24, 100, 14, CS_CENTER | CS_PASSWORD | CS_AUTOHSCROLL | CS_BORDER,
         ""},
        {IDOK, EControlKind::DefPushButton, "OK", 30, 55, 50, 14, 0, ""},
        {IDCANCEL, EControlKind::PushButton, "Cancel", 95, 55, 50, 14, 0, ""},
    };
    return t;
}

// Every call the pages see, in order ("welcome:SetActive", ...).
using Log = std::vector<std::string>;

class WelcomePage : public CPropertyPageEx {
public:
    explicit WelcomePage(Log& log) : CPropertyPageEx(WelcomeTemplate()), m_log(log)
    {
        SetHideHeader(true);
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, IDC_ALLOW, m_bAllow);
        DDX_Check(pDX, IDC_SKIP, m_bSkip);
        DDX_Radio(pDX, IDC_PORT1, m_nPort);
    }
    // Runs at each activation, also on a return by Back, so the button states and help id that the
    // work page changed are set anew.
    bool OnSetActive() override
    {
        m_log.push_back("welcome:SetActive");
        GetSheet()->SetWizardButtons(PSWIZB_NEXT);
        GetSheet()->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_HIDE);
        SetHelpID(100);
        return CPropertyPageEx::OnSetActive();
    }
    // Returning -1 keeps the wizard here, 0 lets it move on. UpdateData(true) has to come first:
    // m_bAllow and m_bSkip hold an old state until the boxes are read.
    int OnWizardNext() override
    {
        UpdateData(true);
        m_log.push_back("welcome:Next");
        if (!m_bAllow)
            return -1;
        // Removed before the move is made: the summary page slides from index 2 to 1, and the step
        // from index 0 then reaches it.
        if (m_bSkip && m_pWork)
            GetSheet()->RemovePage(m_pWork);
        return 0;
    }
    bool PreTranslateSysKey(int key) override
    {
        m_log.push_back("welcome:SysKey " + std::to_string(key));
        return true;  // the page keeps every system key while it has the focus
    }

    Log& m_log;
    int m_bAllow = 0;
    int m_bSkip = 0;
    int m_nPort = -1;
    CPropertyPageEx* m_pWork = nullptr;
};

class WorkPage : public CPropertyPageEx {
public:
    explicit WorkPage(Log& log) : CPropertyPageEx(WorkTemplate(), "Working"), m_log(log) {}
    // m_pProgress is null until this exchange has run, and OnSetActive() dereferences it, so the
    // exchange must come before the first activation.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_PROGRESS, m_pProgress); }
    bool OnSetActive() override
    {
        m_log.push_back("work:SetActive");
        CPropertySheetEx* sheet = GetSheet();
        sheet->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_SHOW);
        sheet->SetWizardButtons(0);
        // Posted: the buttons still show the previous page's state here.
        m_bNextEnabledAfterPost = sheet->GetDlgItem(ID_WIZNEXT)->IsWindowEnabled();
        SetHelpID(103);
        // Each visit starts over; a count left at 10 would end the second run at its first tick.
        m_nTicks = 0;
        m_pProgress->SetRange(0, 100);
        m_pProgress->SetPos(0);
        SetTimer(1, 100);
        return CPropertyPageEx::OnSetActive();
    }
    void OnTimer(unsigned id) override
    {
        CPropertySheetEx* sheet = GetSheet();
        if (id == 2) {
            // Timers repeat, so this one is stopped before the press; left running, it would press
            // Next again 3000 ms later.
            KillTimer(2);
            m_log.push_back("work:Advance");
            sheet->PressButton(PSBTN_NEXT);
            // Sent: the sheet has moved on by the time the request returns.
            m_nIndexAfterPress = sheet->GetActiveIndex();
            return;
        }
        ++m_nTicks;
        m_pProgress->SetPos(m_nTicks * 10);
        if (m_nTicks < 10)
            return;
        KillTimer(1);
        SetDlgItemText(IDC_STATUS, GetDlgItemText(IDC_STATUS) + "OK");
        // True at index 1 of three pages (3 == 1 + 2), when Next leads to the last page.
        if (sheet->GetPageCount() == sheet->GetActiveIndex() + 2) {
            sheet->GetDlgItem(ID_WIZNEXT)->SetWindowText("&Finish");
            sheet->GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
        }
        // An unattended run leaves the buttons disabled and presses Next by itself after 3000 ms.
        // The flag is read here, so it must be set before the tenth tick.
        if (m_bUnattended) {
            SetTimer(2, 3000);
        } else {
            sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
            sheet->SetDefaultButton(ID_WIZNEXT);
        }
    }
    bool OnCommand(int id) override
    {
        if (id != IDC_WAIT)
            return false;
        BeginWaitCursor();
        m_log.push_back("work:Wait");
        WaitKeepingEventLoop(10000);
        EndWaitCursor();
        return true;
    }
    int OnWizardBack() override
    {
        KillTimer(1);
        m_log.push_back("work:Back");
        return 0;
    }
    bool OnQueryCancel() override
    {
        // An answer other than Yes keeps the wizard open. MB_DEFBUTTON2 makes No the default, and
        // the empty caption leaves the title to the application.
        return MessageBox("Quit the toy?", "", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    }

    Log& m_log;
    CControl* m_pProgress = nullptr;
    int m_nTicks = 0;
    bool m_bUnattended = false;
    bool m_bNextEnabledAfterPost = false;
    int m_nIndexAfterPress = -1;
};

class SummaryPage : public CPropertyPageEx {
public:
    explicit SummaryPage(Log& log) : CPropertyPageEx(SummaryTemplate(), "Summary"), m_log(log) {}
    bool OnSetActive() override
    {
        m_log.push_back("summary:SetActive");
        CPropertySheetEx* sheet = GetSheet();
        sheet->SetWizardButtons(PSWIZB_FINISH);
        // The work page hides Cancel when it finishes, but it does not run when it was skipped, so
        // the button is hidden here too.
        sheet->GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
        sheet->SetFinishText("Close");
        SetDlgItemText(IDC_REPORT, "Nothing was changed.\nPress Close to end.");
        SetHelpID(0);
        return CPropertyPageEx::OnSetActive();
    }
    bool OnWizardFinish() override
    {
        m_log.push_back("summary:Finish");
        return true;
    }

    Log& m_log;
};

class ToySheet : public CPropertySheetEx {
public:
    ToySheet() : CPropertySheetEx("Toy Wizard", nullptr, 0, "TOY_WATERMARK", "TOY_HEADER"), welcome(log),
                 work(log), summary(log)
    {
        AddPage(&welcome);
        AddPage(&work);
        AddPage(&summary);
        welcome.m_pWork = &work;
        AddFlags(PSH_WIZARD97);
    }
    void WinHelp(uint32_t data, unsigned command) override
    {
        // The log gets the value before it is replaced: 0 is logged as 0 and passed on as 98,
        // while 103 stays 103.
        log.push_back("sheet:WinHelp " + std::to_string(data));
        // Topics outside the help file's range open its first topic.
        CPropertySheetEx::WinHelp(data < 98 || data > 110 ? 98 : data, command);
    }

    // Declared ahead of the pages, which keep references to it, so it is constructed before them
    // and destroyed after them.
    Log log;
    WelcomePage welcome;
    WorkPage work;
    SummaryPage summary;
};

class EntryDialog : public CDialog {
public:
    explicit EntryDialog(CUiWindow* parent = nullptr) : CDialog(EntryTemplate(), parent) {}
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_ENTRY, m_strEntry); }
    // Returning false says that the focus was set here and must not be moved to the first control.
    bool OnInitDialog() override
    {
        CDialog::OnInitDialog();
        GotoDlgCtrl(IDC_ENTRY);
        return false;
    }
    // A wrong word does not reach EndDialog(), so the dialog stays open for another try.
    // UpdateData(true) comes first because the comparison uses the member, not the edit field.
    void OnOK() override
    {
        UpdateData(true);
        if (m_strEntry == "open") {
            EndDialog(IDOK);
            return;
        }
        ++m_nWrong;
        SetDlgItemText(IDC_PROMPT, "Wrong word!");
        Beep(750, 300);
    }

    std::string m_strEntry;
    // Not reset when the dialog opens, so it counts across repeated DoModal() calls.
    int m_nWrong = 0;
};

}  // namespace toy
