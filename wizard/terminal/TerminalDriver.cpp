#include "wizard/terminal/TerminalDriver.h"

#include <climits>
#include <cstdlib>
#include <strings.h>

#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheetEx.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "transport/ComPort.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/SequencePage.h"
#include "wizard/TestSerial.h"
#include "wizard/Variant.h"
#include "wizard/WizardState.h"
#include "wizard/terminal/PasswordFile.h"

namespace {

std::string Trimmed(const std::string& text)
{
    size_t a = text.find_first_not_of(" \n\r");
    size_t b = text.find_last_not_of(" \n\r");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

bool Elapsed(uint32_t since, uint32_t limit)
{
    // A wait in progress puts the last change ahead of now.
    return TicksExceeded(GetTickCount(), since, limit);
}

std::string Real(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

const char kSettings[] = "Settings";

std::string DeviceKey(int index)
{
    return Format("COM%d Device", index + 1);
}

}  // namespace

CTerminalDriver::CTerminalDriver(CHeadlessBackend& ui, CTerminalRenderer& renderer, CTerminalIo& io,
                                 const CTerminalOptions& options)
    : m_ui(ui), m_renderer(renderer), m_io(io), m_options(options), m_ticker(*this)
{
    if (options.port && *options.port >= 0)
        m_nPortIndex = *options.port;
}

CTerminalDriver::~CTerminalDriver()
{
    Stop();
    CPasswordFile::Wipe(m_strPassword);
}

void CTerminalDriver::Start()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_ui.AddObserver(this);
    m_ui.SetMessageBoxAnswerer([this](const CMessageBoxInfo& info) { return AnswerBox(info); });
    m_ui.SetDialogDriver([this](CDialog& dialog) { DriveDialog(dialog); });
    m_ticker.SetTimer(1, kTickMs);
}

void CTerminalDriver::Stop()
{
    if (!m_bStarted)
        return;
    m_bStarted = false;
    m_ticker.KillTimer(1);
    m_ui.RemoveObserver(this);
    m_ui.SetMessageBoxAnswerer(nullptr);
    m_ui.SetDialogDriver(nullptr);
}

// --- observer -------------------------------------------------------------------

void CTerminalDriver::WindowOpened(CUiWindow& window)
{
    if (dynamic_cast<CPropertySheetEx*>(&window))
        m_bSheetSeen = true;
}

void CTerminalDriver::WindowClosed(CUiWindow& window, int result)
{
    if (dynamic_cast<CPropertySheetEx*>(&window) && &window == m_ui.Sheet())
        m_nSheetResult = result;
}

void CTerminalDriver::PageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page)
{
    (void)sheet;
    (void)page;
    ++m_nActivations;
}

// --- message boxes and dialogs -------------------------------------------------------

int CTerminalDriver::AnswerBox(const CMessageBoxInfo& info)
{
    CBoxClass cls = CBoxPolicy::Classify(info);
    m_renderer.PrintBox(info, cls);
    auto answered = [&](int answer, const std::string& why) {
        m_renderer.Note("-> " + CBoxPolicy::AnswerName(answer) + (why.empty() ? "" : " (" + why + ")"));
        return answer;
    };
    if (cls.bOtherInstance && !m_nExit) {
        m_nExit = EXIT_OTHER_INSTANCE;
        m_strMessage = "Another wizard is running; close it first.";
    }
    if (cls.kind == EBoxKind::Notice)
        return answered(IDOK, "");
    if (cls.bCancelQuestion && m_bOwnCancel)
        return answered(IDYES, "ending the run");
    if (m_options.bYes)
        return answered(cls.nSafeAnswer, "--yes");
    if (m_io.CanAsk()) {
        std::vector<int> answers = info.Answers();
        int def = info.DefaultAnswer();
        for (;;) {
            std::string line;
            if (!m_io.Ask(Format("Answer 1-%zu [default %s]: ", answers.size(),
                                 CBoxPolicy::AnswerName(def).c_str()),
                          line))
                break;
            line = Trimmed(line);
            if (line.empty())
                return def;
            char* end = nullptr;
            long n = std::strtol(line.c_str(), &end, 10);
            if (end && *end == '\0' && n >= 1 && n <= static_cast<long>(answers.size()))
                return answers[static_cast<size_t>(n - 1)];
            for (int a : answers)
                if (strcasecmp(line.c_str(), CBoxPolicy::AnswerName(a).c_str()) == 0)
                    return a;
            m_io.Print("Please answer with a number from the list.\n");
        }
    }
    // Nobody to answer: the run stops here rather than guessing.
    if (!m_nExit || m_nExit == EXIT_CANCELLED) {
        m_nExit = EXIT_CANCELLED;
        if (CTerminalIo::TakeInterrupt() || m_bInterrupting)
            m_strMessage = "Cancelled by the operator (interrupt) at the " + cls.strName + " box.";
        else if (m_io.CanAsk())
            m_strMessage = "The " + cls.strName + " box needs an answer, but the input ended; the run was stopped.";
        else
            m_strMessage = "The " + cls.strName +
                           " box needs an answer, but there is no terminal to ask and --yes was not given; "
                           "the run was stopped.";
    }
    m_renderer.Note("-> no answer: the run stops");
    return 0;  // no button: the backend ends the modal run
}

void CTerminalDriver::DriveDialog(CDialog& dialog)
{
    if (dialog.Template().id == IDD_PASSWORD && !m_strPassword.empty() && !m_bPasswordRefused) {
        m_ui.TypeText(IDC_PASSWORD_EDIT, m_strPassword);
        m_ui.Click(IDOK);
        // The field may hold the secret: nothing of it stays on screen or in memory.
        if (CControl* edit = dialog.GetDlgItem(IDC_PASSWORD_EDIT))
            if (!dialog.IsEnded())
                edit->SetWindowText(std::string());
        if (dialog.IsEnded()) {
            m_renderer.Note("(password from " + m_options.strPasswordFile + ")");
            return;
        }
        m_bPasswordRefused = true;
    }
    if (!dialog.IsEnded())
        m_ui.Click(IDCANCEL);
    if (!dialog.IsEnded())
        dialog.EndDialog(IDCANCEL);
}

// --- the tick ------------------------------------------------------------------------

void CTerminalDriver::Tick()
{
    if (m_bInTick)
        return;
    CPropertySheetEx* sheet = m_ui.Sheet();
    // A dialog or another window above the sheet has its own driver.
    if (!sheet || m_ui.TopWindow() != sheet || sheet->IsEnded() || m_ui.HasError())
        return;
    CPropertyPageEx* page = sheet->GetActivePage();
    if (!page)
        return;
    m_bInTick = true;
    if (page != m_pPage || m_nActivations != m_nHandledActivation) {
        m_pPage = page;
        m_nHandledActivation = m_nActivations;
        m_bActed = false;
        m_nRefusals = 0;
        m_dwActivated = GetTickCount();
    }
    m_strLastTitle = page->HidesHeader() ? sheet->GetWindowText() : page->HeaderTitle();
    m_strLastText = page->GetDlgItemText(IDC_PAGE_TEXT);
    if (!m_bPortSetUp) {
        m_bPortSetUp = true;
        SetupPortDevice();
    }
    if (CTerminalIo::TakeInterrupt() && !m_nExit) {
        m_renderer.Note("Interrupted: cancelling the wizard (Ctrl+C again ends the program at once).");
        m_bInterrupting = true;
        Press(IDCANCEL) || sheet->PressButton(PSBTN_CANCEL);
        m_bInterrupting = false;
        if (sheet->IsEnded() && !m_nExit) {
            m_nExit = EXIT_CANCELLED;
            m_strMessage = "Cancelled by the operator (interrupt).";
        }
    }
    if (!sheet->IsEnded() && !m_ui.HasError())
        OnPage(*sheet, *page);
    m_bInTick = false;
}

void CTerminalDriver::OnPage(CPropertySheetEx& sheet, CPropertyPageEx& page)
{
    (void)sheet;
    switch (page.Template().id) {
    case IDD_WELCOME:
        OnWelcome(page);
        break;
    case IDD_DEMO:
        OnDemo(page);
        break;
    case IDD_SERIAL:
        OnSerial(page);
        break;
    case IDD_TEST:
        OnTest(page);
        break;
    case IDD_VERSIONS:
        OnVersions(page);
        break;
    case IDD_CONNECT_PAGE:
        OnConnect(page);
        break;
    case IDD_UNATTENDED:
        OnUnattended(page);
        break;
    case IDD_TARGET_PAGE:
        OnTarget(page);
        break;
    case IDD_FINISH_PAGE:
        OnFinish(page);
        break;
    default:
        // A page this front end does not know: Next when it allows it.
        if (!m_bActed && Enabled(ID_WIZNEXT))
            Proceed(page, m_io.CanAsk());
        break;
    }
}

bool CTerminalDriver::Enabled(int id) const
{
    CControlState s = m_ui.ButtonState(id);
    return s.exists && s.visible && s.enabled;
}

std::string CTerminalDriver::PageText(CPropertyPageEx& page, int id) const
{
    return page.GetDlgItemText(id);
}

bool CTerminalDriver::LinkLost(CPropertyPageEx& page)
{
    auto* sequence = dynamic_cast<CSequencePage*>(&page);
    return sequence && sequence->LinkLost();
}

bool CTerminalDriver::Press(int id)
{
    return m_ui.Click(id);
}

void CTerminalDriver::Refused(CPropertyPageEx& page)
{
    // Still here after Next: the page said no.
    if (m_ui.Sheet() && m_ui.Sheet()->GetActivePage() == &page && !m_nExit && !m_ui.HasError()) {
        if (++m_nRefusals >= 3 && !m_io.CanAsk())
            EndRun(EXIT_FAILED, "The page \"" + page.HeaderTitle() + "\" does not let the run go on.");
        else
            m_bActed = false;  // look again (and ask again) at the next tick
    }
}

void CTerminalDriver::EndRun(int status, const std::string& text)
{
    // A line that went away is named, so the operator looks at the cable
    // and the adapter rather than at the instrument.
    std::string message = text;
    const std::string fault =
        status == EXIT_LINK_LOST || status == EXIT_NO_ANSWER ? g_InstrumentLink.LineFault() : std::string();
    if (!fault.empty()) {
        if (!message.empty() && message.back() == '.')
            message.pop_back();
        message += ": " + fault + ".";
    }
    if (!m_nExit) {
        m_nExit = status;
        m_strMessage = message;
    }
    m_renderer.Note(message);
    CPropertySheetEx* sheet = m_ui.Sheet();
    if (!sheet || sheet->IsEnded())
        return;
    m_bOwnCancel = true;
    if (!Press(IDCANCEL))
        sheet->PressButton(PSBTN_CANCEL);  // Cancel hidden: the request still asks the page
    if (!sheet->IsEnded())
        sheet->EndDialog(IDCANCEL);
    m_ui.ProcessPosted();
}

void CTerminalDriver::NoInput()
{
    EndRun(EXIT_CANCELLED, CTerminalIo::TakeInterrupt() ? "Cancelled by the operator (interrupt)."
                                                        : "Input ended before the wizard was done; the run was cancelled.");
}

std::optional<bool> CTerminalDriver::AskYesNo(const std::string& question, bool def)
{
    for (;;) {
        std::string line;
        if (!m_io.Ask(question + (def ? " [Y/n]: " : " [y/N]: "), line))
            return std::nullopt;
        line = Trimmed(line);
        if (line.empty())
            return def;
        if (line == "y" || line == "Y" || strcasecmp(line.c_str(), "yes") == 0)
            return true;
        if (line == "n" || line == "N" || strcasecmp(line.c_str(), "no") == 0)
            return false;
        m_io.Print("Please answer y or n.\n");
    }
}

int CTerminalDriver::AskChoice(const std::string& question, const std::vector<std::string>& items, int def)
{
    std::string list = question + "\n";
    for (size_t i = 0; i < items.size(); ++i)
        list += Format("  %zu) %s%s\n", i + 1, items[i].c_str(), static_cast<int>(i) == def ? " [default]" : "");
    m_io.FreshLine();
    m_io.Print(list);
    for (;;) {
        std::string line;
        if (!m_io.Ask(Format("Choice 1-%zu [%d]: ", items.size(), def + 1), line))
            return -1;
        line = Trimmed(line);
        if (line.empty())
            return def;
        char* end = nullptr;
        long n = std::strtol(line.c_str(), &end, 10);
        if (end && *end == '\0' && n >= 1 && n <= static_cast<long>(items.size()))
            return static_cast<int>(n - 1);
        m_io.Print("Please give a number from the list.\n");
    }
}

std::optional<CTerminalDriver::ENav> CTerminalDriver::AskNavigation(CPropertyPageEx& page,
                                                                   const std::string& question)
{
    std::vector<std::string> items;
    std::vector<ENav> navs;
    auto offer = [&](bool ok, ENav nav, const std::string& text) {
        if (ok) {
            items.push_back(text);
            navs.push_back(nav);
        }
    };
    offer(Enabled(ID_WIZNEXT), ENav::Next, "Next >");
    offer(Enabled(ID_WIZFINISH), ENav::Finish, m_ui.Text(ID_WIZFINISH).empty() ? "Finish" : m_ui.Text(ID_WIZFINISH));
    offer(Enabled(ID_WIZBACK), ENav::Back, "< Back");
    CControl* retry = page.GetDlgItem(IDC_RETRY);
    offer(page.Template().id == IDD_CONNECT_PAGE && retry && retry->IsWindowVisible() && retry->IsWindowEnabled(),
          ENav::Retry, "Retry (cycle the power again)");
    offer(Enabled(IDHELP), ENav::Help, "Help");
    offer(Enabled(IDCANCEL), ENav::Cancel, "Cancel");
    if (items.empty())
        return std::nullopt;
    int choice = AskChoice(question, items, 0);
    if (choice < 0)
        return std::nullopt;
    return navs[static_cast<size_t>(choice)];
}

void CTerminalDriver::Navigate(ENav nav)
{
    switch (nav) {
    case ENav::Next:
        Press(ID_WIZNEXT);
        break;
    case ENav::Finish:
        Press(ID_WIZFINISH);
        break;
    case ENav::Back:
        Press(ID_WIZBACK);
        break;
    case ENav::Retry:
        Press(IDC_RETRY);
        break;
    case ENav::Help:
        Press(IDHELP);
        m_bActed = false;  // ask again
        break;
    case ENav::Cancel:
        Press(IDCANCEL);
        if (m_ui.Sheet() && m_ui.Sheet()->IsEnded() && !m_nExit) {
            m_nExit = EXIT_CANCELLED;
            m_strMessage = "Cancelled by the operator.";
        }
        m_bActed = false;
        break;
    }
}

void CTerminalDriver::Proceed(CPropertyPageEx& page, bool ask)
{
    m_bActed = true;
    if (!ask) {
        Press(ID_WIZNEXT) || Press(ID_WIZFINISH);
        Refused(page);
        return;
    }
    std::optional<ENav> nav = AskNavigation(page, "What next?");
    if (!nav) {
        NoInput();
        return;
    }
    Navigate(*nav);
    if (*nav == ENav::Next)
        Refused(page);
}

// --- pages -----------------------------------------------------------------------------

void CTerminalDriver::OnWelcome(CPropertyPageEx& page)
{
    if (m_bActed || !Enabled(ID_WIZNEXT))
        return;
    m_bActed = true;
    Press(ID_WIZNEXT);
    // Answered No: the wizard stays; a terminal user chooses again.
    if (m_ui.Sheet() && m_ui.Sheet()->GetActivePage() == &page && !m_nExit && !m_ui.HasError()) {
        if (!m_io.CanAsk()) {
            EndRun(EXIT_CANCELLED, "The firmware versions were not confirmed.");
            return;
        }
        std::optional<ENav> nav = AskNavigation(page, "The wizard stays on the welcome page.");
        if (!nav)
            NoInput();
        else
            Navigate(*nav);
        m_bActed = false;
    }
}

void CTerminalDriver::OnDemo(CPropertyPageEx& page)
{
    if (m_bActed || !Enabled(ID_WIZNEXT))
        return;
    m_bActed = true;
    bool demo = false;
    if (m_options.demo) {
        demo = *m_options.demo;
    } else if (m_io.CanAsk()) {
        std::optional<bool> answer =
            AskYesNo("Run this wizard in demo mode (against the simulator)?", page.IsDlgButtonChecked(IDC_DEMO_CHECK));
        if (!answer) {
            NoInput();
            return;
        }
        demo = *answer;
    }
    m_bDemo = demo;
    m_ui.SetCheck(IDC_DEMO_CHECK, demo ? BST_CHECKED : BST_UNCHECKED);
    if (!m_strPassword.empty() && !g_bValidationDisabled) {
        m_ui.SendSysKey(VK_F5, true);
        CPasswordFile::Wipe(m_strPassword);
        if (m_bPasswordRefused || !g_bValidationDisabled) {
            EndRun(EXIT_USAGE, "The password in " + m_options.strPasswordFile + " was not accepted.");
            return;
        }
    }
    Press(ID_WIZNEXT);
    Refused(page);
}

void CTerminalDriver::SetupPortDevice()
{
    if (m_options.strPortDevice.empty())
        return;
    // A COM index that already opens this device is used as it is.
    std::string wanted = Real(m_options.strPortDevice);
    for (int i = 0; i < kPortCount; ++i) {
        std::string path = ComDevicePath(i);
        if (!path.empty() && Real(path) == wanted) {
            m_nPortIndex = i;
            return;
        }
    }
    m_nPortIndex = 0;
    m_strSavedDevice = Profile().GetString(kSettings, DeviceKey(0).c_str(), std::string());
    m_bRestoreDevice = Profile().WriteString(kSettings, DeviceKey(0).c_str(), m_options.strPortDevice);
    m_renderer.Note(Format("COM1 is %s for this run.", m_options.strPortDevice.c_str()));
}

void CTerminalDriver::RestorePortDevice()
{
    if (!m_bRestoreDevice)
        return;
    m_bRestoreDevice = false;
    Profile().WriteString(kSettings, DeviceKey(0).c_str(), m_strSavedDevice);
}

void CTerminalDriver::OnSerial(CPropertyPageEx& page)
{
    if (m_bActed || !Enabled(ID_WIZNEXT))
        return;
    m_bActed = true;
    int index = m_nPortIndex;
    if (index >= 0) {
        CControl* button = page.GetDlgItem(IDC_COM1 + index);
        if (!button || !button->IsWindowEnabled()) {
            std::string hint = Trimmed(page.GetDlgItemText(IDC_PORT_HINT));
            if (!m_bDemo) {
                EndRun(EXIT_NO_ANSWER, Format("COM%d cannot be opened%s%s", index + 1, hint.empty() ? "." : ": ",
                                              hint.c_str()));
                return;
            }
            m_renderer.Note(Format("COM%d cannot be opened; the demo does not need it.", index + 1));
        } else {
            m_ui.SetCheck(IDC_COM1 + index, BST_CHECKED);
        }
    } else if (m_io.CanAsk()) {
        std::vector<std::string> items;
        std::vector<int> ports;
        int def = 0;
        for (int i = 0; i < kPortCount; ++i) {
            CControl* button = page.GetDlgItem(IDC_COM1 + i);
            if (!button || !button->IsWindowEnabled())
                continue;
            if (button->GetCheck())
                def = static_cast<int>(items.size());
            items.push_back(button->GetWindowText());
            ports.push_back(i);
        }
        if (items.empty()) {
            if (!m_bDemo) {
                EndRun(EXIT_NO_ANSWER, "No serial port can be opened: connect the adapter, or name its device "
                                       "with --port DEVICE.");
                return;
            }
            m_renderer.Note("No serial port can be opened; the demo does not need one.");
        } else {
            int choice = AskChoice("Which serial port is the power supply on?", items, def);
            if (choice < 0) {
                NoInput();
                return;
            }
            m_ui.SetCheck(IDC_COM1 + ports[static_cast<size_t>(choice)], BST_CHECKED);
        }
    } else if (!m_bDemo && page.GetCheckedRadioButton(IDC_COM1, IDC_COM1 + kPortCount - 1) == 0) {
        EndRun(EXIT_NO_ANSWER, "No serial port can be opened: connect the adapter, or name its device with "
                               "--port DEVICE.");
        return;
    }
    Press(ID_WIZNEXT);
    Refused(page);
}

void CTerminalDriver::OnTest(CPropertyPageEx& page)
{
    auto* test = dynamic_cast<CTestSerial*>(&page);
    const CTestSerial::EOutcome outcome = test ? test->Outcome() : CTestSerial::EOutcome::Running;
    const bool noAnswer = outcome == CTestSerial::EOutcome::NoAnswer;
    const bool corrupt = outcome == CTestSerial::EOutcome::CorruptReply;
    if (noAnswer || corrupt) {
        if (m_bActed)
            return;
        // The failure's buttons are posted; look again once they are applied.
        if (!Enabled(ID_WIZBACK))
            return;
        m_bActed = true;
        if (!m_io.CanAsk()) {
            EndRun(EXIT_NO_ANSWER, noAnswer ? "The instrument did not answer on the chosen port."
                                            : "The instrument's version reply was corrupt.");
            return;
        }
        std::optional<ENav> nav = AskNavigation(page, noAnswer ? "The instrument did not answer."
                                                               : "The version reply was corrupt.");
        if (!nav) {
            NoInput();
            return;
        }
        Navigate(*nav);
        if (m_ui.Sheet() && m_ui.Sheet()->IsEnded() && m_nExit == EXIT_CANCELLED)
            m_nExit = EXIT_NO_ANSWER;
        return;
    }
    if (outcome == CTestSerial::EOutcome::Answered) {
        if (!m_bActed && Enabled(ID_WIZNEXT))
            Proceed(page, false);
        return;
    }
    // A port that never opened sends nothing, so the page itself never gives up.
    if (!m_bActed && Elapsed(m_dwActivated, kTestPageLimitMs)) {
        m_bActed = true;
        EndRun(EXIT_NO_ANSWER, "The instrument did not answer: nothing came back from the port.");
    }
}

void CTerminalDriver::OnVersions(CPropertyPageEx& page)
{
    if (m_bActed || !Enabled(ID_WIZNEXT))
        return;
    m_bActed = true;
    bool master = page.IsDlgButtonChecked(IDC_MASTER_CHECK) != 0;
    std::array<unsigned char, 31> channels{};
    if (m_options.ChoiceGiven()) {
        master = m_options.bMaster;
        channels = m_options.abChannels;
    } else if (m_io.CanAsk()) {
        std::optional<bool> m = AskYesNo("Upgrade the master application?", master);
        if (!m) {
            NoInput();
            return;
        }
        master = *m;
        bool slaveProposed = page.IsDlgButtonChecked(IDC_SLAVE_CHECK) != 0;
        for (;;) {
            std::string line;
            if (!m_io.Ask(std::string("Slave channels to upgrade (1 to 31, e.g. 1,3-5; - for none) [") +
                              (slaveProposed ? "1" : "none") + "]: ",
                          line)) {
                NoInput();
                return;
            }
            line = Trimmed(line);
            if (line.empty())
                line = slaveProposed ? "1" : "-";
            if (line == "-" || strcasecmp(line.c_str(), "none") == 0) {
                channels = {};
                break;
            }
            std::string error;
            if (ParseChannelList(line, channels, error))
                break;
            m_io.Print(error + "\n");
        }
    } else if (page.IsDlgButtonChecked(IDC_SLAVE_CHECK)) {
        m_renderer.Note("The slave is not upgraded: name its channels with --slave CH,...");
    }
    bool slave = false;
    for (unsigned char c : channels)
        slave = slave || c;
    m_ui.SetCheck(IDC_MASTER_CHECK, master ? BST_CHECKED : BST_UNCHECKED);
    m_ui.SetCheck(IDC_SLAVE_CHECK, slave ? BST_CHECKED : BST_UNCHECKED);
    for (int i = 0; i < kChannelCount; ++i)
        m_ui.SetCheck(IDC_CH01 + i, channels[static_cast<size_t>(i)] ? BST_CHECKED : BST_UNCHECKED);
    m_bMasterAsked = master;
    m_bSlaveAsked = slave;
    Press(ID_WIZNEXT);
    Refused(page);
}

void CTerminalDriver::OnConnect(CPropertyPageEx& page)
{
    if (LinkLost(page)) {
        if (m_bActed)
            return;
        m_bActed = true;
        CControl* retry = page.GetDlgItem(IDC_RETRY);
        if (m_io.CanAsk() && retry && retry->IsWindowVisible() && retry->IsWindowEnabled()) {
            std::optional<ENav> nav = AskNavigation(page, "The boot loader did not answer.");
            if (!nav) {
                NoInput();
                return;
            }
            Navigate(*nav);
            if (m_ui.Sheet() && m_ui.Sheet()->IsEnded() && m_nExit == EXIT_CANCELLED)
                m_nExit = EXIT_LINK_LOST;
            m_bActed = *nav != ENav::Retry && *nav != ENav::Help && m_bActed;
            return;
        }
        EndRun(EXIT_LINK_LOST, "Serial communications lost while connecting to the master's boot loader.");
        return;
    }
    if (!m_bActed && Enabled(ID_WIZNEXT)) {
        Proceed(page, m_io.CanAsk());
        return;
    }
    if (!m_bActed && Elapsed(m_renderer.LastChange(), kStallLimitMs)) {
        m_bActed = true;
        EndRun(EXIT_LINK_LOST, "Nothing happened on the connect page for 90 seconds; communication is lost.");
    }
}

void CTerminalDriver::OnUnattended(CPropertyPageEx& page)
{
    if (m_bActed || !Enabled(ID_WIZNEXT))
        return;
    m_bActed = true;
    bool unattended = m_options.bUnattended;
    if (!unattended && m_io.CanAsk()) {
        std::optional<bool> answer = AskYesNo("Let the download pages go on by themselves (unattended)?", false);
        if (!answer) {
            NoInput();
            return;
        }
        unattended = *answer;
    }
    m_ui.SetCheck(IDC_UNATTENDED_CHECK, unattended ? BST_CHECKED : BST_UNCHECKED);
    Press(ID_WIZNEXT);
    Refused(page);
}

void CTerminalDriver::OnTarget(CPropertyPageEx& page)
{
    if (LinkLost(page)) {
        if (!m_bActed) {
            m_bActed = true;
            EndRun(EXIT_LINK_LOST, "Serial communications lost during the download.");
        }
        return;
    }
    // Unattended: the page presses Next itself three seconds after its end.
    if (!m_bActed && !g_bUnattended && Enabled(ID_WIZNEXT)) {
        Proceed(page, m_io.CanAsk());
        return;
    }
    if (!m_bActed && Elapsed(m_renderer.LastChange(), kStallLimitMs)) {
        m_bActed = true;
        EndRun(EXIT_LINK_LOST, "Nothing happened on the download page for 90 seconds; communication is lost.");
    }
}

void CTerminalDriver::OnFinish(CPropertyPageEx& page)
{
    m_bFinishReached = true;
    m_strReport = PageText(page, IDC_REPORT_TEXT);
    if (m_bActed || !Enabled(ID_WIZFINISH))
        return;
    Proceed(page, m_io.CanAsk());
}
