#include "wizard/terminal/TerminalDriver.h"

#include <climits>
#include <cstdlib>

#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "ui/Dialog.h"
#include "ui/PropertySheetEx.h"
#include "ui/headless/HeadlessBackend.h"
#include "transport/ComDevices.h"
#include "transport/ComPort.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/SequencePage.h"
#include "wizard/Variant.h"
#include "wizard/StringTable.h"
#include "wizard/WizardState.h"
#include "wizard/terminal/PasswordFile.h"

namespace {

std::string Real(const std::string& path) { return ResolvedPath(path); }

}  // namespace

CTerminalDriver::CTerminalDriver(CHeadlessBackend& ui, CTerminalRenderer& renderer, CTerminalIo& io,
                                 const CTerminalOptions& options)
    : m_ui(ui), m_renderer(renderer), m_io(io), m_options(options), m_ticker(*this)
{
    // Without a port, or with a negative one, the index keeps its initial -1.
    if (options.port && *options.port >= 0)
        m_nPortIndex = *options.port;
}

CTerminalDriver::~CTerminalDriver()
{
    // The hooks hold this object's address, so they must be off the backend before the members go.
    Stop();
    CPasswordFile::Wipe(m_strPassword);
}

void CTerminalDriver::Start()
{
    // A second Start would register the observer again; Stop has the matching test, which lets the
    // destructor call it after an explicit Stop.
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
    // The result counts only for the sheet the backend currently names as its own.
    if (dynamic_cast<CPropertySheetEx*>(&window) && &window == m_ui.Sheet())
        m_nSheetResult = result;
}

void CTerminalDriver::PageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page)
{
    (void)sheet;
    (void)page;
    // Counted because the page pointer alone cannot show that the same page was activated again;
    // Tick compares the count with the one it last handled.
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
        m_strMessage = info.text == LoadString(IDS_ONE_INSTANCE) ? std::string("Another wizard is running; close it first.")
                                                   : info.text;
    }
    if (cls.kind == EBoxKind::Notice)
        return answered(IDOK, "");
    if (cls.bCancelQuestion && m_bOwnCancel)
        return answered(IDYES, "ending the run");
    if (m_options.bYes) {
        // Ctrl+C is the operator's own Cancel: its question is answered so,
        // not with the default that would keep the run going.
        if (cls.bCancelQuestion && m_bInterrupting)
            return answered(IDYES, "interrupt");
        return answered(cls.nSafeAnswer, "--yes");
    }
    if (m_io.CanAsk())
        if (std::optional<int> answer = m_prompts.AskBoxAnswer(info))
            return *answer;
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
    // The stored password is tried once per run. After a refusal, or without a password, the
    // dialog is cancelled below.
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
        // The dialog is still open after OK, so the password was not accepted; the flag stops the
        // same text from being typed into the next password dialog.
        m_bPasswordRefused = true;
    }
    if (!dialog.IsEnded())
        m_ui.Click(IDCANCEL);
    // Ends the dialog by force if the Cancel click left it open; otherwise its modal run would go
    // on with nobody to close it.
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
    PreparePort();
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
        m_pages.OnPage(*page);
    m_bInTick = false;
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
    // Other kinds of page fail the cast and report no lost link.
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
        if (++m_nRefusals >= 3 && !PagesAsk())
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
    // The line fault is looked up for these two statuses alone; for others it would mislead.
    const std::string fault =
        status == EXIT_LINK_LOST || status == EXIT_NO_ANSWER ? g_InstrumentLink.LineFault() : std::string();
    if (!fault.empty()) {
        // The final stop makes way for the fault: "No answer." with the fault "port gone" becomes
        // "No answer: port gone."
        if (!message.empty() && message.back() == '.')
            message.pop_back();
        message += ": " + fault + ".";
    }
    // The first status decided wins; a later call still prints its message and closes the sheet.
    if (!m_nExit) {
        m_nExit = status;
        m_strMessage = message;
    }
    m_renderer.Note(message);
    CPropertySheetEx* sheet = m_ui.Sheet();
    if (!sheet || sheet->IsEnded())
        return;
    // Must be set before the press, because the cancel question reaches AnswerBox while the press
    // is still running.
    m_bOwnCancel = true;
    if (!Press(IDCANCEL))
        sheet->PressButton(PSBTN_CANCEL);  // Cancel hidden: the request still asks the page
    // A page may turn the cancel down; the run is over all the same, so the sheet is ended
    // directly.
    if (!sheet->IsEnded())
        sheet->EndDialog(IDCANCEL);
    m_ui.ProcessPosted();
}

void CTerminalDriver::NoInput()
{
    EndRun(EXIT_CANCELLED, CTerminalIo::TakeInterrupt() ? "Cancelled by the operator (interrupt)."
                                                        : "Input ended before the wizard was done; the run was cancelled.");
}

std::optional<CTerminalDriver::ENav> CTerminalDriver::AskNavigation(CPropertyPageEx& page,
                                                                   const std::string& question)
{
    // The two lists grow together, so the index of the chosen text is also the index of its
    // action.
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
    // Retry is a control of the page and not a sheet button, so it is looked up on the page, and
    // offered on the connect page alone.
    offer(page.Template().id == IDD_CONNECT_PAGE && retry && retry->IsWindowVisible() && retry->IsWindowEnabled(),
          ENav::Retry, "Retry (cycle the power again)");
    offer(Enabled(IDHELP), ENav::Help, "Help");
    offer(Enabled(IDCANCEL), ENav::Cancel, "Cancel");
    if (items.empty())
        return std::nullopt;
    // Entry 0 is the default: Next when it is enabled, otherwise the first action that is.
    int choice = m_prompts.AskChoice(question, items, 0);
    // No answer and nothing to offer look the same to Proceed, which ends the run through NoInput
    // for both.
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
        // The sheet is still open if the cancel question was declined; clearing m_bActed below
        // then brings the question up again at the next tick.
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
    // Set before the press, so that Refused can clear it again if the page does not move on.
    m_bActed = true;
    if (!ask) {
        // Finish is tried only when the click on Next did not go through, as on a page that has no
        // Next.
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
    // Only Next is checked for a refusal; Help and Cancel clear m_bActed themselves.
    if (*nav == ENav::Next)
        Refused(page);
}

// --- pages -----------------------------------------------------------------------------

int CTerminalDriver::PreparePort()
{
    if (!m_bPortSetUp) {
        m_bPortSetUp = true;
        SetupPortDevice();
    }
    return m_nPortIndex;
}

void CTerminalDriver::SetupPortDevice()
{
    // The device is COM1 of this process alone: the "COM1 Device" setting is
    // never written, so no lane takes another's port from the settings and a
    // run that is killed leaves nothing to put back.
    auto useAsCom1 = [this](const std::string& device) {
        m_nPortIndex = 0;
        SetComDeviceOverride(0, device);
        m_renderer.Note(Format("COM1 is %s for this run.", device.c_str()));
    };
    if (m_options.bLane) {
        // Lanes of one station share the stored port ("Serial Port") and
        // the devices: each opens its own device.
        const std::string device =
            m_options.strPortDevice.empty() ? ComDevicePath(m_nPortIndex) : m_options.strPortDevice;
        if (device.empty())
            return;
        m_strLanePort = m_options.strPortDevice.empty() ? Format("COM%d", m_nPortIndex + 1) : m_options.strPortDevice;
        useAsCom1(device);
        return;
    }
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
    useAsCom1(m_options.strPortDevice);
}

