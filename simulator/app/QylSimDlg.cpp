#include "simulator/app/QylSimDlg.h"

#include "platform/Format.h"
#include "platform/ipc/SimulatorPresence.h"
#include "ui/UiBackend.h"
#include "simulator/app/AboutDlg.h"
#include "simulator/app/QylSimResources.h"
#include "simulator/app/SimEngine.h"

namespace {
constexpr size_t kTrafficChars = 34;  // what fits on a live-view line
}

CDialogTemplate CQylSimDlg::MakeTemplate(bool powerCycleRow)
{
    CDialogTemplate t;
    t.id = 102;
    t.cx = 187;
    t.cy = powerCycleRow ? 171 : 151;
    t.caption = "Qor Simulator";
    t.controls = {
        {IDC_STATIC, EControlKind::GroupBox, "", 7, 7, 173, 137, 0, ""},
        {IDC_STATIC, EControlKind::StaticText,
         "   The Qor Simulator simulates the basic Flash Memory upgrade behavior of an Qor device.", 20, 23, 140, 26,
         0, ""},
        {IDC_STATIC, EControlKind::StaticText,
         "   It uses a memory mapped file to emulate the serial message traffic between an Qor device and an "
         "Tarvell Vorlane.  It was designed for demonstration purposes only.",
         20, 54, 140, 41, 0, ""},  // five lines at the Windows dialog font
        // The live view, in the free lower part of the frame.
        {IDC_SIM_MODE, EControlKind::StaticText, "", 20, 96, 154, 8, CS_NOWRAP, ""},
        {IDC_SIM_DOWNLOAD, EControlKind::StaticText, "", 20, 104, 154, 8, CS_NOWRAP, ""},
        {IDC_SIM_COMMAND, EControlKind::StaticText, "", 20, 112, 154, 8, CS_NOWRAP, ""},
        {IDC_SIM_REPLY, EControlKind::StaticText, "", 20, 120, 154, 8, CS_NOWRAP, ""},
        {IDC_SIM_ABOUT, EControlKind::PushButton, "About...", 130, 130, 44, 12, 0, ""},
    };
    if (powerCycleRow) {
        t.controls.push_back({IDC_SIM_LINE, EControlKind::StaticText, "", 7, 153, 112, 8, CS_NOWRAP, ""});
        t.controls.push_back({IDC_SIM_POWERCYCLE, EControlKind::PushButton, "Power cycle", 124, 150, 56, 14, 0, ""});
    }
    return t;
}

CQylSimDlg::CQylSimDlg(CSimulatorPresence* presence, ISimEngine* engine, bool minimised)
    : CDialog(MakeTemplate(engine && engine->CanPowerCycle())), m_pPresence(presence), m_pEngine(engine),
      m_bMinimised(minimised)
{
    SetIcon(kQylSimIconName);  // before the window is made, so it carries it from the start
}

CQylSimDlg::~CQylSimDlg()
{
    // The presence outlives us; its handlers must not reach a dead window.
    if (m_pPresence)
        m_pPresence->SetHandlers(nullptr, nullptr);
}

bool CQylSimDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    std::string about = kStrAboutMenu;
    if (!about.empty()) {
        AppendSystemMenu(0, std::string());  // separator
        AppendSystemMenu(IDM_ABOUTBOX, about);
    }
    SetIcon(kQylSimIconName);
    if (m_bMinimised)
        ShowWindow(SW_MINIMIZE);
    // Same condition as in the constructor; without the row there is no control to take the text.
    if (m_pEngine && m_pEngine->CanPowerCycle())
        SetDlgItemText(IDC_SIM_LINE, "Line: " + m_pEngine->LineDescription());
    // Fills the lines at once, as the first timer tick comes only after 250 ms.
    RefreshView();
    SetTimer(TIMER_VIEW, kViewPeriod);
    if (m_pPresence) {
        // Both handlers capture this, which is why the destructor clears them. They are in place
        // before SetUp makes the presence known, so an early request finds them.
        m_pPresence->SetHandlers([this] { OnRegMsgRestoreApp(1, 0); }, [this] { OnRegMsgRestoreApp(0, 0); });
        SetTimer(TIMER_PRESENCE, kPresencePeriod);
        // Later starts now stop waiting and ask us to restore.
        m_pPresence->SetUp();
    }
    if (m_trace)
        m_trace("up");
    return true;
}

void CQylSimDlg::OnTimer(unsigned id)
{
    if (id == TIMER_VIEW)
        RefreshView();
    else if (id == TIMER_PRESENCE && m_pPresence)
        m_pPresence->Dispatch();
}

bool CQylSimDlg::OnCommand(int id)
{
    if (id == IDC_SIM_ABOUT) {
        ShowAbout();
        return true;
    }
    // With no engine that can power-cycle, the id falls through to false like an unknown one.
    if (id == IDC_SIM_POWERCYCLE && m_pEngine && m_pEngine->CanPowerCycle()) {
        m_pEngine->PowerCycle();
        RefreshView();
        return true;
    }
    return false;
}

void CQylSimDlg::OnSysCommand(unsigned id)
{
    // Windows keeps the low four bits of a system command for itself, so they are masked off:
    // 0x0010 to 0x001F all match. IDM_ABOUTBOX must therefore have its own low four bits clear.
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        ShowAbout();
}

void CQylSimDlg::ShowAbout()
{
    // Counted before the modal loop, so a box that is still open is already included.
    ++m_nAboutShown;
    CAboutDlg about(this);
    about.DoModal();
}

// Both requests go through PostToSelf instead of acting here, so that the window is not ended
// underneath the presence's Dispatch or whoever else is calling. "close" is traced before
// OnCancel, "restore" after the window is back up.
int CQylSimDlg::OnRegMsgRestoreApp(unsigned long wParam, long lParam)
{
    (void)lParam;
    if (wParam != 0) {
        PostToSelf([this] {
            if (m_trace)
                m_trace("close");
            OnCancel();
        });
    } else {
        PostToSelf([this] {
            ShowWindow(SW_RESTORE);
            UiBackend().BringToFront();
            if (m_trace)
                m_trace("restore");
        });
    }
    return 1;
}

void CQylSimDlg::RefreshView()
{
    SSimSnapshot snap;
    // With no engine or no snapshot, the first line gives the reason and the other three are
    // emptied, so no values of an earlier state stay on view.
    if (!m_pEngine || !m_pEngine->GetSnapshot(snap)) {
        std::string why = m_pEngine ? m_pEngine->Failure() : std::string();
        SetDlgItemText(IDC_SIM_MODE, why.empty() ? "Instrument: not running" : "Instrument stopped: " + why);
        for (int id : {IDC_SIM_DOWNLOAD, IDC_SIM_COMMAND, IDC_SIM_REPLY})
            SetDlgItemText(id, std::string());
        return;
    }
    SetDlgItemText(IDC_SIM_MODE, ModeLine(snap));
    SetDlgItemText(IDC_SIM_DOWNLOAD, DownloadLine(snap));
    SetDlgItemText(IDC_SIM_COMMAND, TrafficLine("Last command", snap.strLastCommand));
    SetDlgItemText(IDC_SIM_REPLY, TrafficLine("Last reply", snap.strLastReply));
}

std::string CQylSimDlg::ModeLine(const SSimSnapshot& s)
{
    const char* what = s.nMasterMode == 100 ? "flash monitor" : s.nMasterMode == 120 ? "RAM monitor" : "other";
    return Format("Master mode %d (%s)", s.nMasterMode, what);
}

std::string CQylSimDlg::DownloadLine(const SSimSnapshot& s)
{
    // For example, 12 records taken, 2 refused and no active download read "No download; last took
    // 12 records, 2 refused".
    std::string refused = s.nRecordsRefused ? Format(", %u refused", s.nRecordsRefused) : std::string();
    if (s.bDownloadActive)
        return Format("Download to target %d: %u records", s.nDownloadTarget, s.nRecordsTaken) + refused;
    if (s.nRecordsTaken)
        return Format("No download; last took %u records", s.nRecordsTaken) + refused;
    return "No download active";
}

std::string CQylSimDlg::TrafficLine(const char* label, const std::string& text)
{
    // Line ends and other control bytes would break the one-line view.
    std::string shown;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes;
        // as unsigned they are kept unchanged.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n')
            continue;
        shown += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    // The limit applies to the cleaned text without its label: 40 characters become the first 31
    // plus three dots, 34 in all.
    if (shown.size() > kTrafficChars)
        shown = shown.substr(0, kTrafficChars - 3) + "...";
    return std::string(label) + ": " + (shown.empty() ? "(none)" : shown);
}
