/*
 * Operates the wizard's pages for a terminal run, one look at the active page at a time. OnPage
 * picks the handler by template id; the handler takes the operator's choice from the options or a
 * prompt, sets the page's controls through the driver's m_ui and presses Next, or ends the run
 * with an exit status. A page may be looked at many times, so the driver's m_bActed marks one
 * already dealt with, and a handler that finds its button still disabled returns and leaves the
 * work to a later look. Choices made on one page, such as demo mode, are kept in the driver for
 * the next ones.
 */
#include "wizard/terminal/TerminalPages.h"

#include <array>
#include <optional>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Format.h"
#include "ui/PropertySheetEx.h"
#include "ui/headless/HeadlessBackend.h"
#include "wizard/KolvTargetPage.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/TestSerial.h"
#include "wizard/UpgradeFacts.h"
#include "wizard/WizardState.h"
#include "wizard/terminal/PasswordFile.h"
#include "wizard/terminal/TerminalDriver.h"

// Each page the front end knows, by its template: what the operator's
// choices set on it, and when it is done.
const CTerminalPages::SHandler CTerminalPages::kHandlers[] = {
    {IDD_WELCOME, &CTerminalPages::OnWelcome},
    {IDD_DEMO, &CTerminalPages::OnDemo},
    {IDD_SERIAL, &CTerminalPages::OnSerial},
    {IDD_TEST, &CTerminalPages::OnTest},
    {IDD_VERSIONS, &CTerminalPages::OnVersions},
    {IDD_CONNECT_PAGE, &CTerminalPages::OnConnect},
    {IDD_UNATTENDED, &CTerminalPages::OnUnattended},
    {IDD_TARGET_PAGE, &CTerminalPages::OnTarget},
    {IDD_FINISH_PAGE, &CTerminalPages::OnFinish},
};

// Returns after the first matching template, so the general rule at the end applies only to pages
// without a handler.
void CTerminalPages::OnPage(CPropertyPageEx& page)
{
    for (const SHandler& h : kHandlers)
        if (h.nTemplate == page.Template().id) {
            (this->*h.pfnHandle)(page);
            return;
        }
    // A page this front end does not know: Next when it allows it.
    if (!m_d.m_bActed && m_d.Enabled(ID_WIZNEXT))
        m_d.Proceed(page, m_d.PagesAsk());
}

// Presses Next and then checks whether the wizard really moved on, because the confirmation it
// brings up can be answered No.
void CTerminalPages::OnWelcome(CPropertyPageEx& page)
{
    if (m_d.m_bActed || !m_d.Enabled(ID_WIZNEXT))
        return;
    // Set before the press, so a further look at this page stops at the check above.
    m_d.m_bActed = true;
    m_d.Press(ID_WIZNEXT);
    // Answered No: the wizard stays; a terminal user chooses again.
    if (m_d.m_ui.Sheet() && m_d.m_ui.Sheet()->GetActivePage() == &page && !m_d.m_nExit && !m_d.m_ui.HasError()) {
        // Reached only when the sheet still shows this page, m_nExit tests false and the UI
        // reports no error. Without someone to ask, pressing again could only repeat the refusal,
        // so the run ends.
        if (!m_d.PagesAsk()) {
            m_d.EndRun(EXIT_CANCELLED, "The firmware versions were not confirmed.");
            return;
        }
        std::optional<CTerminalDriver::ENav> nav = m_d.AskNavigation(page, "The wizard stays on the welcome page.");
        if (!nav)
            m_d.NoInput();
        else
            m_d.Navigate(*nav);
        // Cleared again, so that if this page is still active the next look presses Next once
        // more.
        m_d.m_bActed = false;
    }
}

// Settles demo mode, then switches version validation off if a password was supplied, and only
// then presses Next.
void CTerminalPages::OnDemo(CPropertyPageEx& page)
{
    if (m_d.m_bActed || !m_d.Enabled(ID_WIZNEXT))
        return;
    m_d.m_bActed = true;
    bool demo = false;
    // The option is an optional: an engaged one decides without a question, and the value it holds
    // is used, not its mere presence.
    if (m_d.m_options.demo) {
        demo = *m_d.m_options.demo;
    } else if (m_d.PagesAsk()) {
        std::optional<bool> answer =
            m_d.m_prompts.AskYesNo("Run this wizard in demo mode (against the simulator)?",
                                   page.IsDlgButtonChecked(IDC_DEMO_CHECK));
        if (!answer) {
            m_d.NoInput();
            return;
        }
        demo = *answer;
    }
    // OnSerial reads this later to let a port that cannot be opened pass in demo mode.
    m_d.m_bDemo = demo;
    m_d.m_ui.SetCheck(IDC_DEMO_CHECK, demo ? BST_CHECKED : BST_UNCHECKED);
    // Skipped when validation is already off. The key is sent while this page is active and before
    // Next, and the result is read straight after, so the page must have handled the key by the
    // time SendSysKey returns.
    if (!m_d.m_strPassword.empty() && !g_bValidationDisabled) {
        m_d.m_ui.SendSysKey(VK_F5, true);
        // Wiped only after the key was sent, and before the result is tested, so the password is
        // cleared on the refused path too.
        CPasswordFile::Wipe(m_d.m_strPassword);
        if (m_d.m_bPasswordRefused || !g_bValidationDisabled) {
            m_d.EndRun(EXIT_USAGE, "The password in " + m_d.m_options.strPasswordFile + " was not accepted.");
            return;
        }
    }
    m_d.Press(ID_WIZNEXT);
    m_d.Refused(page);
}

// Takes the port from m_nPortIndex when it is 0 or more, else from the operator, else leaves the
// page's own selection. A missing port ends the run unless demo mode is on.
void CTerminalPages::OnSerial(CPropertyPageEx& page)
{
    if (m_d.m_bActed || !m_d.Enabled(ID_WIZNEXT))
        return;
    m_d.m_bActed = true;
    int index = m_d.m_nPortIndex;
    if (index >= 0) {
        // The radio buttons must have consecutive ids: index 2 is IDC_COM1 + 2, shown as COM3.
        CControl* button = page.GetDlgItem(IDC_COM1 + index);
        // A missing or disabled button is taken as a port that cannot be opened, and the page's
        // hint text is added as the reason.
        if (!button || !button->IsWindowEnabled()) {
            std::string hint = CTerminalPrompts::Trimmed(page.GetDlgItemText(IDC_PORT_HINT));
            // A lane's port name goes first, so the message names the device the operator knows
            // instead of the COM index standing in for it.
            const std::string port = m_d.m_strLanePort.empty() ? Format("COM%d", index + 1) : m_d.m_strLanePort;
            if (!m_d.m_bDemo) {
                m_d.EndRun(EXIT_NO_ANSWER, Format("%s cannot be opened%s%s", port.c_str(), hint.empty() ? "." : ": ",
                                              hint.c_str()));
                return;
            }
            m_d.m_renderer.Note(Format("%s cannot be opened; the demo does not need it.", port.c_str()));
        } else {
            m_d.m_ui.SetCheck(IDC_COM1 + index, BST_CHECKED);
        }
    } else if (m_d.PagesAsk()) {
        std::vector<std::string> items;
        // Runs parallel to `items`, because disabled ports are skipped and a list position is no
        // port index. With only COM2 and COM5 enabled it holds 1 and 4, so choice 1 selects
        // IDC_COM1 + 4.
        std::vector<int> ports;
        int def = 0;
        for (int i = 0; i < kPortCount; ++i) {
            CControl* button = page.GetDlgItem(IDC_COM1 + i);
            if (!button || !button->IsWindowEnabled())
                continue;
            // The default is a position in the list, not a port index, so it is taken just before
            // the item is added.
            if (button->GetCheck())
                def = static_cast<int>(items.size());
            items.push_back(button->GetWindowText());
            ports.push_back(i);
        }
        if (items.empty()) {
            if (!m_d.m_bDemo) {
                m_d.EndRun(EXIT_NO_ANSWER, "No serial port can be opened: connect the adapter, or name its device "
                                       "with --port DEVICE.");
                return;
            }
            m_d.m_renderer.Note("No serial port can be opened; the demo does not need one.");
        } else {
            int choice = m_d.m_prompts.AskChoice("Which serial port is the power supply on?", items, def);
            if (choice < 0) {
                m_d.NoInput();
                return;
            }
            m_d.m_ui.SetCheck(IDC_COM1 + ports[static_cast<size_t>(choice)], BST_CHECKED);
        }
    } else if (!m_d.m_bDemo && page.GetCheckedRadioButton(IDC_COM1, IDC_COM1 + kPortCount - 1) == 0) {
        // Nobody chose and no button in the range is checked, so there is nothing to go on with. A
        // checked one would simply be kept.
        m_d.EndRun(EXIT_NO_ANSWER, "No serial port can be opened: connect the adapter, or name its device with "
                               "--port DEVICE.");
        return;
    }
    m_d.Press(ID_WIZNEXT);
    m_d.Refused(page);
}

// Follows the outcome of the serial test: a failure is put to the operator or ends the run, an
// answer moves on, and while the test is running only the time limit counts.
void CTerminalPages::OnTest(CPropertyPageEx& page)
{
    auto* test = dynamic_cast<CTestSerial*>(&page);
    // A page that is no CTestSerial counts as still running, which leaves just the time limit
    // below to end it.
    const CTestSerial::EOutcome outcome = test ? test->Outcome() : CTestSerial::EOutcome::Running;
    const bool noAnswer = outcome == CTestSerial::EOutcome::NoAnswer;
    const bool corrupt = outcome == CTestSerial::EOutcome::CorruptReply;
    if (noAnswer || corrupt) {
        if (m_d.m_bActed)
            return;
        // The failure's buttons are posted; look again once they are applied.
        if (!m_d.Enabled(ID_WIZBACK))
            return;
        m_d.m_bActed = true;
        if (!m_d.PagesAsk()) {
            m_d.EndRun(EXIT_NO_ANSWER, noAnswer ? "The instrument did not answer on the chosen port."
                                            : "The instrument's version reply was corrupt.");
            return;
        }
        std::optional<CTerminalDriver::ENav> nav = m_d.AskNavigation(page, noAnswer ? "The instrument did not answer."
                                                               : "The version reply was corrupt.");
        if (!nav) {
            m_d.NoInput();
            return;
        }
        m_d.Navigate(*nav);
        // Cancelling after a failed test reports the cause and not the cancellation: the status
        // changes from 5 to 3.
        if (m_d.m_ui.Sheet() && m_d.m_ui.Sheet()->IsEnded() && m_d.m_nExit == EXIT_CANCELLED)
            m_d.m_nExit = EXIT_NO_ANSWER;
        return;
    }
    if (outcome == CTestSerial::EOutcome::Answered) {
        // The second argument is false even with an operator present, unlike on the connect,
        // download and finish pages, which pass PagesAsk().
        if (!m_d.m_bActed && m_d.Enabled(ID_WIZNEXT))
            m_d.Proceed(page, false);
        return;
    }
    // A port that never opened sends nothing, so the page itself never gives up.
    if (!m_d.m_bActed && TicksExceeded(GetTickCount(), m_d.m_dwActivated, CTerminalDriver::kTestPageLimitMs)) {
        m_d.m_bActed = true;
        m_d.EndRun(EXIT_NO_ANSWER, "The instrument did not answer: nothing came back from the port.");
    }
}

// Decides what is upgraded, writes it into every box of the page and records it in the driver
// before pressing Next.
void CTerminalPages::OnVersions(CPropertyPageEx& page)
{
    if (m_d.m_bActed || !m_d.Enabled(ID_WIZNEXT))
        return;
    m_d.m_bActed = true;
    bool master = page.IsDlgButtonChecked(IDC_MASTER_CHECK) != 0;
    std::array<unsigned char, 31> channels{};
    // A choice on the command line replaces the page's proposal as a whole: "--slave 3" alone
    // unticks the master even if the page had it ticked.
    if (m_d.m_options.ChoiceGiven()) {
        master = m_d.m_options.bMaster;
        channels = m_d.m_options.abChannels;
    } else if (m_d.PagesAsk()) {
        std::optional<bool> m = m_d.m_prompts.AskYesNo("Upgrade the master application?", master);
        if (!m) {
            m_d.NoInput();
            return;
        }
        master = *m;
        std::optional<std::array<unsigned char, 31>> asked =
            m_d.m_prompts.AskChannels(page.IsDlgButtonChecked(IDC_SLAVE_CHECK) != 0);
        if (!asked) {
            m_d.NoInput();
            return;
        }
        channels = *asked;
    } else if (page.IsDlgButtonChecked(IDC_SLAVE_CHECK)) {
        // The page's tick names no channels and there is nobody to ask, so `channels` stays empty
        // and the slave box is cleared below.
        m_d.m_renderer.Note("The slave is not upgraded: name its channels with --slave CH,...");
    }
    // Derived from the channels and not from the page's box, so the slave is ticked exactly when
    // at least one channel is chosen.
    bool slave = false;
    for (unsigned char c : channels)
        slave = slave || c;
    m_d.m_ui.SetCheck(IDC_MASTER_CHECK, master ? BST_CHECKED : BST_UNCHECKED);
    m_d.m_ui.SetCheck(IDC_SLAVE_CHECK, slave ? BST_CHECKED : BST_UNCHECKED);
    // Boxes are set both ways, so earlier ticks do not survive. Their ids must be consecutive:
    // channel 5 is byte 4 and IDC_CH01 + 4. kChannelCount may not exceed the array's 31 entries.
    for (int i = 0; i < kChannelCount; ++i)
        m_d.m_ui.SetCheck(IDC_CH01 + i, channels[static_cast<size_t>(i)] ? BST_CHECKED : BST_UNCHECKED);
    m_d.m_bMasterAsked = master;
    m_d.m_bSlaveAsked = slave;
    m_d.Press(ID_WIZNEXT);
    m_d.Refused(page);
}

// Looks for a lost link first, then for an enabled Next, and last for a page on which nothing
// changes any more.
void CTerminalPages::OnConnect(CPropertyPageEx& page)
{
    if (m_d.LinkLost(page)) {
        if (m_d.m_bActed)
            return;
        m_d.m_bActed = true;
        CControl* retry = page.GetDlgItem(IDC_RETRY);
        // A question makes sense only while the page offers Retry; otherwise the run ends with the
        // link lost.
        if (m_d.PagesAsk() && retry && retry->IsWindowVisible() && retry->IsWindowEnabled()) {
            std::optional<CTerminalDriver::ENav> nav = m_d.AskNavigation(page, "The boot loader did not answer.");
            if (!nav) {
                m_d.NoInput();
                return;
            }
            m_d.Navigate(*nav);
            // As on the test page, cancelling after the failure reports the failure: status 5
            // becomes 4.
            if (m_d.m_ui.Sheet() && m_d.m_ui.Sheet()->IsEnded() && m_d.m_nExit == EXIT_CANCELLED)
                m_d.m_nExit = EXIT_LINK_LOST;
            // Retry and Help clear the flag, so a later look can act on this page again. For other
            // answers it keeps its present value, so a flag already cleared during Navigate is not
            // set again.
            m_d.m_bActed = *nav != CTerminalDriver::ENav::Retry && *nav != CTerminalDriver::ENav::Help && m_d.m_bActed;
            return;
        }
        m_d.EndRun(EXIT_LINK_LOST, "Serial communications lost while connecting to the master's boot loader.");
        return;
    }
    if (!m_d.m_bActed && m_d.Enabled(ID_WIZNEXT)) {
        m_d.Proceed(page, m_d.PagesAsk());
        return;
    }
    // Measured from the last change the renderer saw, not from the page's start, so a slow page
    // that still shows progress is not cut off.
    if (!m_d.m_bActed && TicksExceeded(GetTickCount(), m_d.m_renderer.LastChange(), CTerminalDriver::kStallLimitMs)) {
        m_d.m_bActed = true;
        m_d.EndRun(EXIT_LINK_LOST, "Nothing happened on the connect page for 90 seconds; communication is lost.");
    }
}

void CTerminalPages::OnUnattended(CPropertyPageEx& page)
{
    if (m_d.m_bActed || !m_d.Enabled(ID_WIZNEXT))
        return;
    m_d.m_bActed = true;
    bool unattended = m_d.m_options.bUnattended;
    // A false option cannot be told from one not given, so a terminal user is asked, with No as
    // the default. Without an operator it stays attended.
    if (!unattended && m_d.PagesAsk()) {
        std::optional<bool> answer =
            m_d.m_prompts.AskYesNo("Let the download pages go on by themselves (unattended)?", false);
        if (!answer) {
            m_d.NoInput();
            return;
        }
        unattended = *answer;
    }
    m_d.m_ui.SetCheck(IDC_UNATTENDED_CHECK, unattended ? BST_CHECKED : BST_UNCHECKED);
    m_d.Press(ID_WIZNEXT);
    m_d.Refused(page);
}

// Checks for an unverified master before a lost link, so when both hold the run ends with status 7
// and not 4.
void CTerminalPages::OnTarget(CPropertyPageEx& page)
{
    // Everything went out, but the master runs another version: not a lost
    // line, and no upgrade.
    auto* master = dynamic_cast<CKolvTargetPage*>(&page);
    // The cast gives null for a page of another class, and the verification check is then skipped.
    if (master && master->NotVerified()) {
        if (!m_d.m_bActed) {
            m_d.m_bActed = true;
            m_d.EndRun(EXIT_NOT_VERIFIED, g_UpgradeFacts.MasterNotRunningText() + " " +
                                              CKolvTargetPage::NotRunningAdvice());
        }
        return;
    }
    if (m_d.LinkLost(page)) {
        if (!m_d.m_bActed) {
            m_d.m_bActed = true;
            m_d.EndRun(EXIT_LINK_LOST, "Serial communications lost during the download.");
        }
        return;
    }
    // Unattended: the page presses Next itself three seconds after its end.
    if (!m_d.m_bActed && !g_bUnattended && m_d.Enabled(ID_WIZNEXT)) {
        m_d.Proceed(page, m_d.PagesAsk());
        return;
    }
    // Applies to unattended runs too, where the branch above does not press Next.
    if (!m_d.m_bActed && TicksExceeded(GetTickCount(), m_d.m_renderer.LastChange(), CTerminalDriver::kStallLimitMs)) {
        m_d.m_bActed = true;
        m_d.EndRun(EXIT_LINK_LOST, "Nothing happened on the download page for 90 seconds; communication is lost.");
    }
}

void CTerminalPages::OnFinish(CPropertyPageEx& page)
{
    // Both are stored before the checks below, so they are set even if Finish is still disabled,
    // and the report text is read afresh at each look.
    m_d.m_bFinishReached = true;
    m_d.m_strReport = m_d.PageText(page, IDC_REPORT_TEXT);
    if (m_d.m_bActed || !m_d.Enabled(ID_WIZFINISH))
        return;
    m_d.Proceed(page, m_d.PagesAsk());
}
