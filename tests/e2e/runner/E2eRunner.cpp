// One whole wizard run for the end-to-end tests, in a process of its own:
// the real application object with its start-up and shutdown, the sheet
// run modally on the headless or the Qt backend, and a driver that plays
// the operator. The line is tapped below the engine so the run can tell
// what reached the instrument and what it answered. Results go to a file
// as "key=value" lines (values with \n escaped).
#include "link/InstrumentLink.h"
#include "records/PackedImage.h"
#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "platform/ipc/SimulatorClient.h"
#include "ui/headless/HeadlessBackend.h"
#include "ui/qt/QtBackend.h"
#include "transport/CommPort.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/SimulatorControl.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/WizardApp.h"
#include "wizard/WizardSheetEx.h"
#include "wizard/WizardState.h"

#include <QApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Drives the wizard through one session and leaves a record of it. main turns the command line
// into stored settings and a backend, then the application object runs the sheet while a timer
// calls the driver, which looks at the active page and makes at most one move per tick. Once a
// port is open, two functions put into its operation table copy the traffic into g_tap. After the
// run, Summarise compares that traffic with the lines decoded from the image resources, and
// everything goes through the driver's result map to the output file. The exit status is 0 after
// any finished run, so the verdict has to be read from that file.
struct COptions {
    bool bQt = false;
    bool bDemo = true;
    int nPortIndex = 0;       // COM index of the real-port run
    bool bMaster = false;
    // Counted from 1; an empty list means no slave upgrade, and the slave box is then cleared.
    std::vector<int> channels;
    bool bUnattended = false;
    int nKillAtSlaveLine = 0; // failure run: kill the simulator at this slave line
    std::string strOut;
    std::string strShots;
    std::string strDevice;    // the real-port run's "COMn Device"
    uint32_t dwLimitMs = 120000;  // real ms for the whole run
};

// The backslash is doubled too, so that a reader can undo the escaping: a real line break becomes
// backslash and n, while a backslash followed by n in the text becomes two backslashes and n.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// --- the tap between the engine and the port driver ---------------------------

struct CTap {
    std::mutex mutex;
    std::vector<std::string> written;  // each block the engine wrote
    std::string received;              // every byte that came back
} g_tap;

CommPortOps g_original;
// Set once and never cleared. It keeps TapOpenPort from swapping twice: a second swap would copy
// the tap functions into g_original, and they would then call themselves without end.
CommPort* g_pTapped = nullptr;

// The block is passed on first and noted only when the driver took it, so a failed write does not
// count as sent. Each call makes one entry, and Summarise relies on that when it takes an entry
// for one record line.
int TapWriteBlock(CommPort* port, const char* data, unsigned count)
{
    int rc = g_original.WriteBlock(port, data, count);
    if (rc >= 0) {
        std::lock_guard<std::mutex> lock(g_tap.mutex);
        g_tap.written.emplace_back(data, count);
    }
    return rc;
}

// The number of bytes comes from the port's dwCount after the call, not from rc. The pieces are
// joined into one string because a read may end in the middle of a reply; Summarise splits them
// into lines later.
int TapReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    int rc = g_original.ReadBlock(port, buffer, capacity);
    if (port->dwCount > 0) {
        std::lock_guard<std::mutex> lock(g_tap.mutex);
        g_tap.received.append(buffer, port->dwCount);
    }
    return rc;
}

// Every driver call is made under the engine's lock, so the table is
// swapped while nobody can be inside it.
void TapOpenPort()
{
    if (g_pTapped || !g_InstrumentLink.IsOpen())
        return;
    CSingleLock lock(g_InstrumentLink);
    CommPort* port = FirstOpenPort();
    if (!port)
        return;
    // The table is copied before the pointers change, since both tap functions call the driver
    // through the copy.
    g_original = port->ops;
    port->ops.WriteBlock = &TapWriteBlock;
    port->ops.ReadBlock = &TapReadBlock;
    g_pTapped = port;
}

// --- a simulator control that knows the simulator's process -----------------------

class CSpawningSimulator : public CSimulatorControl {
public:
    bool StartMinimised() override
    {
        std::string path = CSimulatorClient::FindSimulatorExecutable(ExecutableDirOf());
        if (path.empty())
            return false;
        pid = CSimulatorClient::Spawn(path);
        return pid > 0;
    }
    // readlink does not end its result with a zero, so the returned length sets the string's size.
    // "/opt/t/run" gives "/opt/t"; when the link cannot be read the result is empty.
    static std::string ExecutableDirOf()
    {
        char buffer[4096];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        std::string self = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
        return self.substr(0, self.rfind('/'));
    }
    // Stays -1 until a simulator has been started. FailureRun tests for a value above 0 before it
    // calls kill, because kill with -1 would signal every process this user may signal.
    pid_t pid = -1;
};

// --- the operator ---------------------------------------------------------------------

class CE2eDriver : public CUiWindow {
public:
    CE2eDriver(const COptions& o, CQtBackend* qt, CSpawningSimulator* sim) : m_o(o), m_pQt(qt), m_pSim(sim) {}

    void Attach(CWizardSheetEx* sheet)
    {
        m_pSheet = sheet;
        m_start = std::chrono::steady_clock::now();
    }

    // Notes every box's text and answers at once. A question about quitting gets No unless the
    // driver itself is cancelling, so m_bCancelling must be set before Cancel is clicked; other
    // yes/no questions get Yes, and the remaining boxes get OK.
    int Answer(const CMessageBoxInfo& info)
    {
        boxes.push_back(info.text);
        const bool cancelQuestion = info.text == LoadString(IDS_QUIT_DURING_DOWNLOAD) ||
                                    info.text == LoadString(IDS_CONFIRM_CANCEL) ||
                                    info.text == "Are you sure you want to quit! ";
        switch (info.Buttons()) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return cancelQuestion ? (m_bCancelling ? IDYES : IDNO) : IDYES;
        case MB_OKCANCEL:
            return IDOK;
        default:
            return IDOK;
        }
    }

    // Arriving at a page and acting on it take separate ticks: the first tick on a new page only
    // notes its name and fills in its boxes, and Step runs from the next one. The tap is tried on
    // every tick because the port opens at some point during the run.
    void OnTimer(unsigned id) override
    {
        if (id != 1 || !m_pSheet || m_pSheet->IsEnded())
            return;
        TapOpenPort();
        if (std::chrono::steady_clock::now() - m_start > std::chrono::milliseconds(m_o.dwLimitMs)) {
            result["timed_out"] = "1";
            m_pSheet->EndDialog(IDCANCEL);
            return;
        }
        CPropertyPageEx* page = m_pSheet->GetActivePage();
        if (page != m_pPage) {
            // The previous page went away although Next() was not called on it, so the sheet moved
            // on by itself. For the first page m_pPage is still null and nothing is noted.
            if (m_pPage && !m_bClickedNext)
                selfAdvanced.push_back(Name(m_pPage));
            m_pPage = page;
            m_bClickedNext = false;
            m_bShotTaken = false;
            pages.push_back(Name(page));
            Enter(page);
            return;
        }
        Step(page);
    }

    // Tells pages apart by their address inside the sheet. The words also become parts of result
    // keys, such as "lost_on_slave", so changing one changes the output file.
    std::string Name(CPropertyPageEx* page) const
    {
        CWizardSheetEx& s = *m_pSheet;
        if (page == &s.m_WelcomePage) return "welcome";
        if (page == &s.m_DemoPage) return "demo";
        if (page == &s.m_SerialPage) return "serial";
        if (page == &s.m_TestPage) return "test";
        if (page == &s.m_VersionsPage) return "versions";
        if (page == &s.m_UnattendedPage) return "unattended";
        if (page == &s.m_DownloadPage) return "connect";
        if (page == &s.m_KolvTargetPage) return "master";
        if (page == &s.m_VuskTargetPage) return "slave";
        if (page == &s.m_FinishPage) return "finish";
        return "?";
    }

    std::map<std::string, std::string> result;
    std::vector<std::string> boxes;
    std::vector<std::string> pages;
    std::vector<std::string> selfAdvanced;  // pages left without a click on Next

private:
    // Clicks only when the box differs from the wanted state, since a click on a box that is
    // already right would turn it over.
    void Set(CPropertyPageEx* page, int id, bool on)
    {
        if ((page->IsDlgButtonChecked(id) == BST_CHECKED) != on)
            page->UserClicked(id);
    }

    void Enter(CPropertyPageEx* page)
    {
        CWizardSheetEx& s = *m_pSheet;
        if (page == &s.m_DemoPage) {
            Set(page, IDC_DEMO_CHECK, m_o.bDemo);
        } else if (page == &s.m_SerialPage) {
            // The index counts from 0 while the device settings count from 1: --port=2 clicks
            // IDC_COM1 + 2, and main stores its device under "COM3 Device". A demo run leaves the
            // ports alone.
            if (!m_o.bDemo && page->GetDlgItem(IDC_COM1 + m_o.nPortIndex))
                page->UserClicked(IDC_COM1 + m_o.nPortIndex);
        } else if (page == &s.m_VersionsPage) {
            Set(page, IDC_MASTER_CHECK, m_o.bMaster);
            Set(page, IDC_SLAVE_CHECK, !m_o.channels.empty());
            // Channel 5 is the box IDC_CH01 + 4. Boxes of channels that were not asked for are
            // left as they stand.
            for (int ch : m_o.channels)
                Set(page, IDC_CH01 + ch - 1, true);
        } else if (page == &s.m_UnattendedPage) {
            Set(page, IDC_UNATTENDED_CHECK, m_o.bUnattended);
        }
    }

    bool NextUsable() const
    {
        CControl* next = m_pSheet->GetDlgItem(ID_WIZNEXT);
        return next && next->IsWindowEnabled() && next->IsWindowVisible();
    }

    // Takes at most one picture per page visit, although Step may ask on many ticks. The flag goes
    // up before the saving, so a failed picture is reported as "failed" and not tried again.
    // Without the Qt backend or a folder nothing happens.
    void Shot(const std::string& name)
    {
        if (m_bShotTaken || !m_pQt || m_o.strShots.empty())
            return;
        m_bShotTaken = true;
        std::string path = m_o.strShots + "/" + name + ".png";
        result["shot_" + name] = m_pQt->SaveScreenshot(*m_pSheet, path) ? path : "failed";
    }

    // The flag goes up before the click, so that whichever tick first sees the new page knows the
    // driver caused the change.
    void Next()
    {
        m_bClickedNext = true;
        m_pSheet->UserClicked(ID_WIZNEXT);
    }

    // The order of the checks matters: results are read first, then a kill run, a stopped page and
    // a lost line each return before the last lines can click Next. Texts are stored again on each
    // tick that qualifies, so the last reading is the one that stays.
    void Step(CPropertyPageEx* page)
    {
        CWizardSheetEx& s = *m_pSheet;
        const std::string variant = Variant().pszKey;
        if (page == &s.m_FinishPage) {
            Shot(variant + "_finish");
            result["report"] = page->GetDlgItemText(IDC_REPORT_TEXT);
            result["finish_text"] = s.GetDlgItem(ID_WIZFINISH)->GetWindowText();
            result["cancel_visible"] = s.GetDlgItem(IDCANCEL)->IsWindowVisible() ? "1" : "0";
            s.UserClicked(ID_WIZFINISH);
            return;
        }
        if (page == &s.m_KolvTargetPage) {
            int count = g_InstrumentLink.GetRecordCount();
            // The picture waits until more than a third of the records are out: with 100 records,
            // 33 lines give 99 and are not enough, 34 give 102 and are.
            if (s.m_KolvTargetPage.Step() == CKolvTargetPage::STEP_STREAM && count > 0 && g_InstrumentLink.GetLinesSent() * 3 > count)
                Shot(variant + "_master_download");
            if (s.m_KolvTargetPage.Step() == CKolvTargetPage::STEP_DONE && !s.m_KolvTargetPage.InProgress()) {
                result["master_text"] = page->GetDlgItemText(IDC_PAGE_TEXT);
                result["master_counter"] = page->GetDlgItemText(IDC_RECORD_COUNTER);
                result["master_next_text"] = s.GetDlgItem(ID_WIZNEXT)->GetWindowText();
            }
        }
        if (page == &s.m_VuskTargetPage) {
            int count = g_InstrumentLink.GetRecordCount();
            int sent = g_InstrumentLink.GetLinesSent();
            if (s.m_VuskTargetPage.Step() == CVuskTargetPage::STEP_STREAM && count > 0 && sent * 3 > count)
                Shot(variant + "_slave_download");
            // After the kill FailureRun keeps the page to the end; otherwise the general lost-line
            // branch below would cancel at once and cut its three-second watch short. A line lost
            // before the kill does go to that branch.
            if (m_o.nKillAtSlaveLine > 0 && (m_bKilled || !LostLine(page))) {
                FailureRun(page, sent);
                return;
            }
            if (s.m_VuskTargetPage.Completed()) {
                result["slave_text"] = page->GetDlgItemText(IDC_PAGE_TEXT);
                result["slave_next_text"] = s.GetDlgItem(ID_WIZNEXT)->GetWindowText();
            }
        }
        if (page == &s.m_DownloadPage && NextUsable())
            result["connect_text"] = page->GetDlgItemText(IDC_PAGE_TEXT);
        // A page whose image could not be built stops where it stands.
        const bool masterStopped = page == &s.m_KolvTargetPage && s.m_KolvTargetPage.Step() == CKolvTargetPage::STEP_LOAD_IMAGE &&
                                   !s.m_KolvTargetPage.InProgress();
        // The slave page is recognised by another step than the master page: it rests at
        // STEP_ERASE with nothing in progress.
        const bool slaveStopped = page == &s.m_VuskTargetPage && s.m_VuskTargetPage.Step() == CVuskTargetPage::STEP_ERASE &&
                                  !s.m_VuskTargetPage.InProgress();
        if (masterStopped || slaveStopped) {
            // Zero means the stop has not been seen yet. The first tick notes the time and the
            // text; once more than 3000 ticks have passed, the text and the Next button are read
            // again to show whether anything changed, and only then is the run cancelled.
            if (!m_dwStoppedAt) {
                m_dwStoppedAt = GetTickCount();
                result["stopped_on_" + Name(page)] = page->GetDlgItemText(IDC_PAGE_TEXT);
            } else if (GetTickCount() - m_dwStoppedAt > 3000) {
                result["next_after_stop"] = NextUsable() ? "1" : "0";
                result["text_after_stop"] = page->GetDlgItemText(IDC_PAGE_TEXT);
                m_bCancelling = true;
                s.UserClicked(IDCANCEL);
            }
            return;
        }
        // A page that lost the line ends the run: only Cancel leads on.
        if ((page == &s.m_DownloadPage || page == &s.m_KolvTargetPage || page == &s.m_VuskTargetPage) &&
            LostLine(page)) {
            result["lost_on_" + Name(page)] = page->GetDlgItemText(IDC_PAGE_TEXT);
            m_bCancelling = true;
            s.UserClicked(IDCANCEL);
            return;
        }
        // In an unattended run the driver leaves Next alone on the two download pages, so that
        // moving on is up to the sheet; such pages then show up in selfAdvanced. On other pages it
        // clicks as soon as the button can be used.
        const bool downloadPage = page == &s.m_KolvTargetPage || page == &s.m_VuskTargetPage;
        if (NextUsable() && !(downloadPage && m_o.bUnattended))
            Next();
    }

    // Only the end of the text is compared, so other words may stand before the message. The size
    // test comes first because the subtraction would wrap for a text shorter than the message.
    static bool LostLine(CPropertyPageEx* page)
    {
        std::string text = page->GetDlgItemText(IDC_PAGE_TEXT);
        const std::string lost = LoadString(IDS_LINK_LOST);
        return text.size() >= lost.size() && text.compare(text.size() - lost.size(), lost.size(), lost) == 0;
    }

    // The simulator dies in the middle of a slave stream: the page must
    // report the lost line after the time-out and offer only Cancel.
    void FailureRun(CPropertyPageEx* page, int sent)
    {
        CWizardSheetEx& s = *m_pSheet;
        if (!m_bKilled) {
            // The line count is only looked at once per tick, so the kill may come later than
            // asked: with a limit of 20 the first tick to see it may find 23. killed_at_line
            // therefore holds the count really seen.
            if (s.m_VuskTargetPage.Step() == CVuskTargetPage::STEP_STREAM && sent >= m_o.nKillAtSlaveLine && m_pSim && m_pSim->pid > 0) {
                kill(m_pSim->pid, SIGKILL);
                // The child is waited for before the time is taken, so lost_after_ms does not
                // include its ending.
                waitpid(m_pSim->pid, nullptr, 0);
                m_bKilled = true;
                m_dwKilledAt = GetTickCount();
                result["killed_at_line"] = std::to_string(sent);
                g_Log.LogMessage("e2e: simulator killed");
            }
            return;
        }
        std::string text = page->GetDlgItemText(IDC_PAGE_TEXT);
        const std::string lost = LoadString(IDS_LINK_LOST);
        // Zero means the message has not appeared yet. When it does, the delay since the kill is
        // stored: killed at 10000 and reported at 14000 gives "4000".
        if (m_dwLostAt == 0) {
            if (text.size() >= lost.size() && text.compare(text.size() - lost.size(), lost.size(), lost) == 0) {
                m_dwLostAt = GetTickCount();
                result["lost_after_ms"] = std::to_string(m_dwLostAt - m_dwKilledAt);
                result["failure_text"] = text;
            }
            return;
        }
        // Stays so: nothing moves on, Next stays disabled.
        if (GetTickCount() - m_dwLostAt < 3000) {
            // The key is written only if Next was found usable during the watch; a result file
            // without it means the button stayed unusable on every tick looked at.
            if (NextUsable())
                result["next_enabled_after_failure"] = "1";
            return;
        }
        // Kept beside failure_text, so that a reader can see whether the page changed during the
        // watch.
        result["failure_text_later"] = text;
        result["lines_sent_at_end"] = std::to_string(g_InstrumentLink.GetLinesSent());
        m_bCancelling = true;
        s.UserClicked(IDCANCEL);
    }

    // A reference, not a copy: the options in main must outlive the driver.
    const COptions& m_o;
    CQtBackend* m_pQt;
    CSpawningSimulator* m_pSim;
    CWizardSheetEx* m_pSheet = nullptr;
    CPropertyPageEx* m_pPage = nullptr;
    std::chrono::steady_clock::time_point m_start;
    bool m_bClickedNext = false;
    bool m_bShotTaken = false;
    bool m_bCancelling = false;
    bool m_bKilled = false;
    uint32_t m_dwKilledAt = 0;
    uint32_t m_dwLostAt = 0;
    uint32_t m_dwStoppedAt = 0;
};

class CE2eApp : public CWizardApp {
public:
    explicit CE2eApp(CE2eDriver& driver) : m_driver(driver) {}

protected:
    // The sheet is attached before the timer starts, because OnTimer ignores ticks without a sheet
    // and the time limit counts from Attach. The timer is stopped as soon as the sheet has ended.
    void RunSheet(CWizardSheetEx& sheet) override
    {
        m_driver.Attach(&sheet);
        m_driver.SetTimer(1, 20);
        result = sheet.DoModal();
        m_driver.KillTimer(1);
    }

public:
    // What DoModal returned; it stays 0 if the application ends before it reaches the sheet.
    int result = 0;

private:
    CE2eDriver& m_driver;
};

// The record lines the image gives for a channel (0: master), in order.
std::vector<std::string> ImageLines(const char* type, const char* name, bool slave, int channel)
{
    std::vector<std::string> lines;
    const CResource* res = FindResource(type, name);
    if (!res)
        return lines;
    std::string text, error;
    uint32_t count = 0, size = 0;
    size_t stored = 0;
    // A missing resource or a failed decode gives an empty list. Such a list equals what was sent
    // only if nothing was sent, so the match flags should be read together with the line counts.
    if (!CPackedImage::Decode(res->data, res->size, slave, channel, text, count, size, stored, error))
        return lines;
    size_t pos = 0;
    // Stops at the first zero byte or at the end of the text. Every CR or LF ends a piece and
    // empty pieces are dropped, so "A\r\nB" gives A and B and not a blank line between them.
    while (pos < text.size() && text[pos] != '\0') {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// What reached the instrument and what it answered, from the tap.
void Summarise(const COptions& o, std::map<std::string, std::string>& r)
{
    std::lock_guard<std::mutex> lock(g_tap.mutex);
    r["tapped"] = g_pTapped ? "1" : "0";
    std::vector<std::string> master;
    std::map<int, std::vector<std::string>> slave;
    for (const std::string& w : g_tap.written) {
        // A slave record begins with "@" and two hexadecimal digits for the channel, so "@1F" goes
        // to channel 31. The prefix stays on the line for the comparison; only the line end is
        // removed.
        if (w.size() > 4 && w[0] == '@') {
            int ch = static_cast<int>(std::strtol(w.substr(1, 2).c_str(), nullptr, 16));
            std::string body = w;
            while (!body.empty() && (body.back() == '\r' || body.back() == '\n'))
                body.pop_back();
            // An S and a digit mark a master record. Writes that fit neither form, such as the
            // erase commands, are not counted here.
            slave[ch].push_back(body);
        } else if (w.size() > 2 && w[0] == 'S' && w[1] >= '0' && w[1] <= '9') {
            std::string body = w;
            while (!body.empty() && (body.back() == '\r' || body.back() == '\n'))
                body.pop_back();
            master.push_back(body);
        }
    }
    size_t plus = 0, minus = 0;
    std::istringstream in(g_tap.received);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // Only a line that is exactly one sign counts; a reply with more text on its line is
        // passed over.
        if (line == "+")
            ++plus;
        else if (line == "-")
            ++minus;
    }
    r["plus_replies"] = std::to_string(plus);
    r["minus_replies"] = std::to_string(minus);
    // Every line of the image, in order, once: "01:50/50:ok".
    const char* name = o.bDemo ? "FLASH_DEMO" : "FLASH";
    std::vector<std::string> want = ImageLines("KOLV", name, false, 0);
    r["master_lines"] = std::to_string(master.size());
    r["master_image_lines"] = std::to_string(want.size());
    r["master_lines_match"] = master == want ? "1" : "0";
    std::string order;
    // The map runs by channel number, so this list does not show the order of sending, and a
    // channel without any record is missing from it. The erase order below follows the line
    // itself.
    for (auto& [ch, lines] : slave) {
        std::vector<std::string> wantSlave = ImageLines("VUSK", name, true, ch);
        order += Format("%02d:%zu/%zu:%s ", ch, lines.size(), wantSlave.size(), lines == wantSlave ? "ok" : "bad");
    }
    r["slave_channels"] = order;
    // The slave channel order on the line (record lines and erases).
    std::string sequence;
    for (const std::string& w : g_tap.written) {
        unsigned ch = 0;
        // The channel is again hexadecimal: "#1Ferase" adds "E31 ".
        if (w.size() > 6 && w[0] == '#' && w.compare(3, 5, "erase") == 0 && std::sscanf(w.c_str(), "#%2x", &ch) == 1)
            sequence += Format("E%u ", ch);
    }
    r["erase_order"] = sequence;
    // The end of the exchange, for a run that went wrong.
    std::string tx;
    // The last 12 blocks, each cut to 24 characters. The size test keeps the subtraction from
    // wrapping: 40 blocks start at 28, and 5 start at 0.
    for (size_t i = g_tap.written.size() > 12 ? g_tap.written.size() - 12 : 0; i < g_tap.written.size(); ++i)
        tx += g_tap.written[i].substr(0, 24) + "|";
    r["tx_tail"] = tx;
    r["rx_tail"] = g_tap.received.substr(g_tap.received.size() > 300 ? g_tap.received.size() - 300 : 0);
}

COptions Parse(int argc, char** argv)
{
    COptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Gives what follows the prefix, or an empty string both when the argument is another one
        // and when nothing follows the "=". So "--out=" counts as not given, and unknown arguments
        // are passed over in silence.
        auto value = [&](const char* name) -> std::string {
            size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? a.substr(n) : std::string();
        };
        if (a == "--qt")
            o.bQt = true;
        else if (a == "--master")
            o.bMaster = true;
        else if (a == "--unattended")
            o.bUnattended = true;
        else if (!value("--port=").empty()) {
            // Naming a port is what turns the demo off; there is no separate switch for it.
            o.bDemo = false;
            o.nPortIndex = std::atoi(value("--port=").c_str());
        } else if (!value("--slave=").empty()) {
            std::stringstream list(value("--slave="));
            std::string item;
            while (std::getline(list, item, ','))
                o.channels.push_back(std::atoi(item.c_str()));
        } else if (!value("--kill-at-slave-line=").empty())
            o.nKillAtSlaveLine = std::atoi(value("--kill-at-slave-line=").c_str());
        else if (!value("--out=").empty())
            o.strOut = value("--out=");
        else if (!value("--device=").empty())
            o.strDevice = value("--device=");
        else if (!value("--shots=").empty())
            o.strShots = value("--shots=");
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    const CVariant* variant = FindVariant(E2E_VARIANT_KEY);
    if (!variant) {
        std::fprintf(stderr, "%s: no variant \"%s\"\n", argv[0], E2E_VARIANT_KEY);
        return 2;
    }
    // Has to come before the settings are written, since the profile is chosen by the variant's
    // name.
    SetVariant(*variant);
    COptions o = Parse(argc, argv);
    if (o.strOut.empty()) {
        std::fprintf(stderr, "usage: %s --out=FILE [--qt] [--master] [--slave=1,5,31] [--unattended] [--port=N] "
                             "[--kill-at-slave-line=N] [--shots=DIR]\n", argv[0]);
        return 2;
    }
    // The settings the operator would have left: demo mode or the real port.
    SetProfileApplication("Tarvell", Variant().pszName);
    Profile().WriteInt("Settings", "DemoMode", o.bDemo ? 1 : 0);
    Profile().WriteInt("Settings", "DEMOCheck", o.bDemo ? 1 : 0);
    if (!o.bDemo)
        Profile().WriteInt("Settings", "Serial Port", o.nPortIndex);
    // No port of this machine takes part; the real-port run gets its one.
    for (int i = 0; i < kPortCount; ++i) {
        std::string device = !o.bDemo && i == o.nPortIndex ? o.strDevice : Format("/nonexistent/vorlane-com%d", i + 1);
        Profile().WriteString("Settings", Format("COM%d Device", i + 1).c_str(), device);
    }

    CSpawningSimulator spawning;
    // Only a kill run needs the process number, so other runs keep the simulator control they
    // would have anyway. The object lives in main and thus outlasts the application's run.
    if (o.nKillAtSlaveLine > 0)
        SetSimulatorControl(&spawning);

    std::unique_ptr<QApplication> qapp;
    std::unique_ptr<CUiBackend> backend;
    CQtBackend* qt = nullptr;
    // Qt is given the program name alone, so it does not see the runner's own options.
    int qargc = 1;
    if (o.bQt) {
        // Made before the Qt backend and, being declared first, destroyed after it.
        qapp = std::make_unique<QApplication>(qargc, argv);
        auto q = std::make_unique<CQtBackend>();
        qt = q.get();
        backend = std::move(q);
    } else {
        backend = std::make_unique<CHeadlessBackend>();
    }
    backend->SetApplicationTitle(Variant().pszName);
    CE2eDriver driver(o, qt, o.nKillAtSlaveLine > 0 ? &spawning : nullptr);
    // Set before the run begins, so that no message box waits for a person.
    auto answerer = [&driver](const CMessageBoxInfo& info) { return driver.Answer(info); };
    if (qt)
        qt->SetMessageBoxAnswerer(answerer);
    else
        static_cast<CHeadlessBackend*>(backend.get())->SetMessageBoxAnswerer(answerer);
    SetUiBackend(backend.get());

    CE2eApp app(driver);
    // The application gets no options either; it learns about the demo and the port from the
    // settings written above.
    char* args[] = {argv[0], nullptr};
    int code = app.Run(1, args);

    std::map<std::string, std::string>& r = driver.result;
    r["exit_code"] = std::to_string(code);
    r["sheet_result"] = std::to_string(app.result);
    // The cast gives null for the Qt backend, so this key appears in headless runs only.
    if (auto* headless = dynamic_cast<CHeadlessBackend*>(backend.get()))
        r["backend_error"] = headless->Error();
    std::string pages, boxes, self;
    for (const std::string& p : driver.pages)
        pages += p + " ";
    for (const std::string& b : driver.boxes)
        boxes += b + "|";
    for (const std::string& p : driver.selfAdvanced)
        self += p + " ";
    r["pages"] = pages;
    r["boxes"] = boxes;
    r["self_advanced"] = self;
    int flags = 0;
    g_InstrumentLink.GetUpgradeFlags(flags);
    r["upgrade_flags"] = std::to_string(flags);
    r["log_path"] = g_Log.OpenPath();
    Summarise(o, r);

    // The backend is taken out of use before it is destroyed at the end of main.
    SetUiBackend(nullptr);
    // Opened only after the run, so a runner that dies on the way writes no results and leaves an
    // older file as it was.
    std::ofstream out(o.strOut, std::ios::trunc);
    for (auto& [k, v] : r)
        out << k << "=" << Escape(v) << "\n";
    return 0;
}
