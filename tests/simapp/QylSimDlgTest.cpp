// The simulator's windows on the in-memory backend: menu, About box,
// presence messages, live view, power cycle, command line.
#include "platform/Clock.h"
#include "ui/headless/HeadlessBackend.h"
#include "simulator/app/AboutDlg.h"
#include "simulator/app/MailboxEngine.h"
#include "transport/mailbox/SerialSimMMF.h"
#include "simulator/app/QylSimApp.h"
#include "simulator/app/QylSimDlg.h"
#include "simulator/app/QylSimResources.h"

#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SimulatorClient.h"
#include "platform/ipc/SingleInstance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// An instrument without a worker: tests write the public fields and the window reads them back
// through GetSnapshot. It begins as running, so a dialog can be tested without a Start.
class CFakeEngine : public ISimEngine {
public:
    bool Start() override { return m_bRunning = true; }
    void Stop() override { m_bRunning = false; }
    bool GetSnapshot(SSimSnapshot& out) override
    {
        // False is how the window learns that the instrument has stopped; the text then comes from
        // Failure.
        if (!m_bRunning)
            return false;
        out = m_snap;
        return true;
    }
    std::string LineDescription() const override { return "/dev/pts/9"; }
    std::string Failure() const override { return m_strFailure; }
    bool CanPowerCycle() const override { return m_bCanCycle; }
    void PowerCycle() override { ++m_nCycles; }

    bool m_bRunning = true;
    bool m_bCanCycle = false;
    int m_nCycles = 0;
    SSimSnapshot m_snap;
    std::string m_strFailure;
};

// Puts a manual clock and the in-memory backend in place for each test. Timers move only when a
// test runs the clock, so no test here waits for the view's real period.
class SimDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(&m_clock);
        SetUiBackend(&m_ui);
    }
    void TearDown() override
    {
        // Both globals point at members of this fixture, so they are taken out before those
        // members are destroyed.
        SetUiBackend(nullptr);
        SetClock(nullptr);
    }
    CManualClock m_clock;
    CHeadlessBackend m_ui;
    CFakeEngine m_engine;
};

TEST_F(SimDialogTest, AboutEntryEndsTheWindowMenuAfterASeparatorAndOpensTheAboutBox)
{
    CQylSimDlg dlg(nullptr, &m_engine, false);
    m_ui.Create(dlg);
    const auto& menu = dlg.SystemMenu();
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu.back(), (std::pair<unsigned, std::string>{16, "&About QylSim..."}));
    EXPECT_EQ(menu[menu.size() - 2].second, "") << "a separator before it";
    EXPECT_EQ(dlg.Icon(), kQylSimIconName);

    std::vector<std::string> seen;
    // Runs for each dialog shown: it notes the title, then the static texts in their order, and
    // presses OK so that the modal box returns to the caller.
    m_ui.SetDialogDriver([&](CDialog& d) {
        seen.push_back(d.GetWindowText());
        for (const auto& c : d.Controls())
            if (c->Kind() == EControlKind::StaticText)
                seen.push_back(c->GetWindowText());
        m_ui.Click(d, IDOK);
    });
    // The command's low four bits are the system's own and do not count.
    for (unsigned id : {16u, 0x13u}) {
        // Cleared for each command so that each must open a box of its own. 0x13 without its low
        // four bits is 0x10, which is 16, the entry's own number.
        seen.clear();
        EXPECT_TRUE(m_ui.SysCommand(id));
        EXPECT_EQ(seen, (std::vector<std::string>{"About QylSim", "QylSim Version 1.0"})) << id;
    }
    EXPECT_TRUE(m_ui.SysCommand(0xF020));  // minimise and the like: no About box
    // Two boxes from the loop and none from 0xF020, which was handled but is a different command.
    EXPECT_EQ(dlg.AboutBoxesShown(), 2);
    EXPECT_TRUE(m_ui.Click(CQylSimDlg::IDC_SIM_ABOUT)) << "the button for desktops without a window menu";
    EXPECT_EQ(dlg.AboutBoxesShown(), 3);
    EXPECT_FALSE(dlg.IsEnded());
}

// Both messages are only posted by the handler, which returns 1 at once; their effect is checked
// after ProcessPosted. Zero goes first, since the window must still be there to take the second.
TEST_F(SimDialogTest, PresenceMessageOneClosesZeroOnlyRestores)
{
    CQylSimDlg dlg(nullptr, &m_engine, true);
    m_ui.Create(dlg);
    EXPECT_EQ(dlg.ShowState(), SW_MINIMIZE) << "--minimised start";

    EXPECT_EQ(dlg.OnRegMsgRestoreApp(0, 0), 1);
    m_ui.ProcessPosted();
    EXPECT_FALSE(dlg.IsEnded());
    EXPECT_EQ(dlg.ShowState(), SW_RESTORE);
    EXPECT_EQ(m_ui.BringToFrontCount(), 1);

    EXPECT_EQ(dlg.OnRegMsgRestoreApp(1, 0), 1);
    EXPECT_FALSE(dlg.IsEnded()) << "posted, not handled inside the message";
    m_ui.ProcessPosted();
    EXPECT_TRUE(dlg.IsEnded());
}

// Changes the fake's snapshot under an open window and lets the view timer pick it up, through a
// download running, a download ended and an instrument stopped.
TEST_F(SimDialogTest, LiveViewFollowsTheInstrument)
{
    CQylSimDlg dlg(nullptr, &m_engine, false);
    m_ui.Create(dlg);
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_MODE), "Master mode 100 (flash monitor)");
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_DOWNLOAD), "No download active");
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_COMMAND), "Last command: (none)");

    m_engine.m_snap.nMasterMode = 120;
    m_engine.m_snap.bDownloadActive = true;
    m_engine.m_snap.nDownloadTarget = 3;
    m_engine.m_snap.nRecordsTaken = 1234;
    m_engine.m_snap.nRecordsRefused = 2;
    // Longer than the view's limit: 31 characters stay and three dots follow. The line end at its
    // tail is cut off with the rest.
    m_engine.m_snap.strLastCommand = "S2140200000102030405060708090A0B0C0D0E0F101112E7\n\r";
    // The control character has no printable form and must show as a question mark.
    m_engine.m_snap.strLastReply = "+\x01";
    // Ten milliseconds beyond the period, so that one view timer is sure to have fired and read
    // the new values.
    m_ui.RunFor(CQylSimDlg::kViewPeriod + 10);
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_MODE), "Master mode 120 (RAM monitor)");
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_DOWNLOAD), "Download to target 3: 1234 records, 2 refused");
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_COMMAND), "Last command: S2140200000102030405060708090A0...");
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_REPLY), "Last reply: +?");

    // With no refusals the text leaves that part out, and the count of the last download stays on
    // view.
    m_engine.m_snap.bDownloadActive = false;
    m_engine.m_snap.nRecordsRefused = 0;
    m_ui.RunFor(CQylSimDlg::kViewPeriod + 10);
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_DOWNLOAD), "No download; last took 1234 records");

    // Once stopped, the mode line carries the reason and the reply line is emptied, so no old
    // reply looks current.
    m_engine.m_bRunning = false;
    m_engine.m_strFailure = "the mailbox could not be opened";
    m_ui.RunFor(CQylSimDlg::kViewPeriod + 10);
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_MODE), "Instrument stopped: the mailbox could not be opened");
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_REPLY), "");
}

// The first window is looked at without being created, so the row must already be settled when the
// dialog is built. That is why the flag is set before the second dialog and not on an open one.
TEST_F(SimDialogTest, PowerCycleRowOnlyForAnInstrumentThatCanBeSwitched)
{
    {
        CQylSimDlg dlg(nullptr, &m_engine, false);
        EXPECT_EQ(dlg.Template().cy, 151) << "the mailbox window keeps its size";
        EXPECT_EQ(dlg.GetDlgItem(CQylSimDlg::IDC_SIM_POWERCYCLE), nullptr);
    }
    m_engine.m_bCanCycle = true;
    CQylSimDlg dlg(nullptr, &m_engine, false);
    m_ui.Create(dlg);
    EXPECT_EQ(m_ui.Text(CQylSimDlg::IDC_SIM_LINE), "Line: /dev/pts/9");
    EXPECT_TRUE(m_ui.Click(CQylSimDlg::IDC_SIM_POWERCYCLE));
    EXPECT_TRUE(m_ui.Click(CQylSimDlg::IDC_SIM_POWERCYCLE));
    EXPECT_EQ(m_engine.m_nCycles, 2);
}

// Runs the parser over whole command lines. The rows with an error show the rules: --link needs a
// value, --link and --auto-power-cycle need --pty, and an unknown option is refused.
TEST(SimCommandLine, OptionsAndMistakes)
{
    struct Row {
        std::vector<const char*> args;
        bool minimised, pty, autoCycle, help, version;
        const char* link;
        bool error;
    };
    const Row rows[] = {
        {{}, false, false, false, false, false, "", false},
        {{"--minimised"}, true, false, false, false, false, "", false},
        {{"--pty", "--link", "/tmp/qyl", "--auto-power-cycle"}, false, true, true, false, false, "/tmp/qyl", false},
        {{"--pty", "--link=/tmp/q2"}, false, true, false, false, false, "/tmp/q2", false},
        {{"--help"}, false, false, false, true, false, "", false},
        {{"--version"}, false, false, false, false, true, "", false},
        {{"--pty", "--link"}, false, true, false, false, false, "", true},
        {{"--link", "/tmp/x"}, false, false, false, false, false, "/tmp/x", true},
        {{"--auto-power-cycle"}, false, false, true, false, false, "", true},
        {{"--frobnicate"}, false, false, false, false, false, "", true},
    };
    for (const Row& r : rows) {
        // The parser gets an argv as main would, with the program's name first, so options start
        // at index 1.
        std::vector<const char*> argv{"QylSim"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        auto o = CQylSimApp::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string name = r.args.empty() ? "(none)" : r.args[0];
        EXPECT_EQ(!o.strError.empty(), r.error) << name << ": " << o.strError;
        // After an error only the message counts; the other columns of such a row are not
        // compared.
        if (r.error)
            continue;
        EXPECT_EQ(o.bMinimised, r.minimised) << name;
        EXPECT_EQ(o.bPty, r.pty) << name;
        EXPECT_EQ(o.bAutoPowerCycle, r.autoCycle) << name;
        EXPECT_EQ(o.bHelp, r.help) << name;
        EXPECT_EQ(o.bVersion, r.version) << name;
        EXPECT_EQ(o.strLink, r.link) << name;
    }
    const char* shots[] = {"QylSim", "--trace", "--screenshots", "/tmp/shots"};
    auto o = CQylSimApp::ParseCommandLine(4, shots);
    EXPECT_TRUE(o.strError.empty() && o.bTrace && o.strScreenshots == "/tmp/shots");
    const char* noDir[] = {"QylSim", "--screenshots"};
    EXPECT_FALSE(CQylSimApp::ParseCommandLine(2, noDir).strError.empty()) << "--screenshots without a folder";
    const char* pipe[] = {"QylSim", "--minimised", "--wizard-pipe", "3"};
    EXPECT_EQ(CQylSimApp::ParseCommandLine(4, pipe).nWizardPipe, 3);
    // The same array with a count of 2 ends before --wizard-pipe, so the option is not seen and
    // the default of -1 stays.
    EXPECT_EQ(CQylSimApp::ParseCommandLine(2, pipe).nWizardPipe, -1) << "started by hand: no pipe";
    // The pipe must be a whole number that is not negative: empty text, a sign or trailing letters
    // such as 3x are errors.
    for (const char* bad : {"", "x", "-1", "3x"}) {
        const char* argv[] = {"QylSim", "--wizard-pipe", bad};
        EXPECT_FALSE(CQylSimApp::ParseCommandLine(3, argv).strError.empty()) << bad;
    }
    const char* noFd[] = {"QylSim", "--wizard-pipe"};
    EXPECT_FALSE(CQylSimApp::ParseCommandLine(2, noFd).strError.empty());
}

// --- The whole run, in process, with a real presence ---

class SimRunTest : public SimDialogTest {
protected:
    // Gives each test its own namespace from the process id and a counter, so that test processes
    // running side by side, or one test after another, do not find each other's presence. It must
    // be set before a test creates or looks for one.
    void SetUp() override
    {
        SimDialogTest::SetUp();
        static int n = 0;
        std::string ns = "simrun" + std::to_string(getpid()) + "_" + std::to_string(++n);
        setenv("VORLANE_IPC_NAMESPACE", ns.c_str(), 1);
    }
};

// Writes its starts and stops into a log owned by the test, which must outlive the engine.
class CLoggingEngine : public CFakeEngine {
public:
    explicit CLoggingEngine(std::vector<std::string>& log) : m_log(log) {}
    bool Start() override { m_log.push_back("start"); return CFakeEngine::Start(); }
    void Stop() override { m_log.push_back("stop"); CFakeEngine::Stop(); }
    std::vector<std::string>& m_log;
};

// The hook runs once the window exists and starts a thread that sends the close message. That
// message ends the window, Run stops the engine and returns, and the log shows the order.
TEST_F(SimRunTest, WorkerRunsAroundTheWindowAndTheCloseMessageEndsIt)
{
    std::vector<std::string> log;
    CQylSimApp app;
    app.SetEngineFactory([&](const CQylSimApp::COptions&, std::string&) -> std::unique_ptr<ISimEngine> {
        return std::make_unique<CLoggingEngine>(log);
    });
    std::thread wizard;
    app.SetDialogHook([&](CQylSimDlg&) {
        log.push_back("window");
        // The wizard at its end, from another thread while the window runs.
        wizard = std::thread([] {
            // Tries up to 500 times, 10 ms apart, about 5 s in all, because the message can only
            // be sent once the presence can be reached.
            for (int i = 0; i < 500 && !CSimulatorClient::SendSimulatorMessage(kSimulatorClose); ++i)
                usleep(10000);
        });
    });
    m_ui.SetManualClockPacing(std::chrono::microseconds(200));
    m_ui.SetDialogDriver([](CDialog&) {});  // nobody clicks; the message ends it
    EXPECT_EQ(app.Run({}), 0) << m_ui.Error();
    // Joined before the thread object goes out of scope, where a thread still joinable would end
    // the process. The thread does not write to the log, so the log needs no lock.
    wizard.join();
    EXPECT_EQ(log, (std::vector<std::string>{"start", "window", "stop"}));
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent()) << "the presence goes with the run";
}

// The test itself holds the simulator's name, so the app finds a first instance, sends it the
// restore message and returns 0 without asking for an engine.
TEST_F(SimRunTest, SecondStartRestoresTheFirstAndEndsWithoutAWindow)
{
    CSingleInstance first(kSimulatorInstanceName);
    ASSERT_TRUE(first.Create());
    first.SetUp();
    std::vector<unsigned long> got;
    first.SetHandler([&](unsigned long w, long) { got.push_back(w); });

    CQylSimApp app;
    bool engineMade = false;
    app.SetEngineFactory([&](const CQylSimApp::COptions&, std::string&) -> std::unique_ptr<ISimEngine> {
        engineMade = true;
        return nullptr;
    });
    EXPECT_EQ(app.Run({}), 0);
    EXPECT_FALSE(engineMade);
    // The message comes in through a descriptor: the poll waits up to 2 s for it, and the handler
    // is expected to have run after Dispatch.
    pollfd p = {first.NotifyFd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 2000), 1);
    first.Dispatch();
    EXPECT_EQ(got, std::vector<unsigned long>{kSimulatorRestore});
}

// The exit codes differ: 2 for a bad command line, 1 when the factory gives no engine. In neither
// case may a presence stay behind.
TEST_F(SimRunTest, BadCommandLineAndNoEngineAreErrors)
{
    CQylSimApp app;
    CQylSimApp::COptions bad;
    bad.strError = "unknown option: -x";
    EXPECT_EQ(app.Run(bad), 2);
    CQylSimApp::COptions pty;
    pty.bPty = true;
    app.SetEngineFactory([](const CQylSimApp::COptions&, std::string& error) -> std::unique_ptr<ISimEngine> {
        error = "no terminal";
        return nullptr;
    });
    EXPECT_EQ(app.Run(pty), 1);
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());
}

// The real worker on the real mailbox, with the wizard's side in this process.
TEST(SimMailboxView, TheWizardsCommandShowsInTheLiveView)
{
    static int n = 0;
    std::string ns = "simmbx" + std::to_string(getpid()) + "_" + std::to_string(++n);
    setenv("VORLANE_IPC_NAMESPACE", ns.c_str(), 1);
    CHeadlessBackend ui;
    SetUiBackend(&ui);
    CMailboxEngine engine;
    // Started before the window and the wizard's side, so that the mailbox is served when they use
    // it.
    ASSERT_TRUE(engine.Start());
    {
        // The inner block ends the dialog and the wizard's side before the engine stops and the
        // backend is taken away, since the dialog uses both.
        CQylSimDlg dlg(nullptr, &engine, false);
        ui.Create(dlg);
        EXPECT_TRUE(ui.RunUntil([&] { return ui.Text(CQylSimDlg::IDC_SIM_MODE) == "Master mode 100 (flash monitor)"; }, 3000))
            << ui.Text(CQylSimDlg::IDC_SIM_MODE);

        CSerialSimMMF wizard;
        ASSERT_TRUE(wizard.IsUsable());
        // Seven bytes: the six letters and the CR that ends the command. The view shows it without
        // the CR.
        ASSERT_EQ(wizard.AppendOutText("FakeIt\r", 7), 0);
        // The event is set after the text is in place, so that the worker it wakes finds a whole
        // command.
        wizard.SetSendEvent();
        EXPECT_TRUE(ui.RunUntil([&] { return ui.Text(CQylSimDlg::IDC_SIM_COMMAND) == "Last command: FakeIt"; }, 3000))
            << ui.Text(CQylSimDlg::IDC_SIM_COMMAND);
        dlg.EndDialog(IDCANCEL);
        ui.ProcessPosted();
    }
    engine.Stop();
    EXPECT_EQ(engine.Failure(), "");
    SetUiBackend(nullptr);
}

}  // namespace
