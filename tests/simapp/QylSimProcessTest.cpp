// The real QylSim program on the offscreen display: single instance across
// processes, the wizard's close and restore requests, a killed simulator,
// the terminal service, and pictures of its windows.
#ifdef QYLSIM_PROGRAM

#include "ChildProcess.h"

#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SimulatorClient.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the simulator program as child processes and checks them from outside, by exit status,
// printed trace lines and the client calls that reach a running instance. SetUp gives a test its
// own IPC namespace and selects Qt's offscreen platform through the environment, so it has to come
// before Start. Start launches a child and Expect reads its output up to a wanted line; waiting
// for "QylSim: up" before sending a message or starting a second child keeps the steps in order.
// Later tests look at the terminal link, the command line, the window state and saved pictures.
class QylSimProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshIpcNamespace(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static std::unique_ptr<CChildProcess> Start(const std::vector<std::string>& args)
    {
        // The first argument holds extra environment entries for the child. It is empty because
        // the tests change their own environment with setenv before calling Start.
        return std::make_unique<CChildProcess>(std::vector<std::string>{}, QYLSIM_PROGRAM, args);
    }
    // Skips the lines before `want` (a pty line, Qt's own notes); "" if it never came.
    static std::string Expect(CChildProcess& child, const std::string& want, int ms = 10000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            // An empty string ends the search, so a blank line ahead of `want` would stop it just
            // as a timeout does. ReadLine is given the full ms, not what is left of it; the
            // deadline is tested between lines.
            std::string line = child.ReadLine(ms);
            if (line.empty())
                return std::string();
            if (line == want)
                return line;
        }
        return std::string();
    }
};

TEST_F(QylSimProcessTest, StartingItAgainRestoresTheRunningOneAndTheNewOneEnds)
{
    // The first instance must be up before the second starts, otherwise either of them could
    // become the running one.
    auto first = Start({"--minimised", "--trace"});
    ASSERT_EQ(Expect(*first, "QylSim: up"), "QylSim: up");

    auto t0 = std::chrono::steady_clock::now();
    auto second = Start({"--trace"});
    EXPECT_EQ(second->Wait(5000), 0) << "the new one must end within 5 s";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // Had the second become an instance of its own, --trace would have printed "QylSim: up" as it
    // does for the first. What an ended child printed can still be read after Wait.
    EXPECT_EQ(second->ReadLine(500), "") << "the new one never showed a window";
    EXPECT_EQ(Expect(*first, "QylSim: restore"), "QylSim: restore");
    // Wait gives -1 when the child is still running at the end of the time, so -1 is the wanted
    // result here.
    EXPECT_EQ(first->Wait(200), -1) << "the running one goes on";
    EXPECT_TRUE(CSimulatorClient::IsSimulatorPresent());

    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorClose));
    EXPECT_EQ(first->Wait(5000), 0);
}

TEST_F(QylSimProcessTest, CloseRequestOneEndsItZeroOnlyRestores)
{
    auto sim = Start({"--trace"});
    ASSERT_EQ(Expect(*sim, "QylSim: up"), "QylSim: up");
    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorRestore));
    EXPECT_EQ(Expect(*sim, "QylSim: restore"), "QylSim: restore");
    EXPECT_EQ(sim->Wait(300), -1);

    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorClose));
    EXPECT_EQ(Expect(*sim, "QylSim: close"), "QylSim: close");
    EXPECT_EQ(sim->Wait(5000), 0);
    // Asked after Wait has seen the process end, so the answer does not race with its shutdown.
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());
}

TEST_F(QylSimProcessTest, HeadlessRunServesThePresenceWithoutADisplayUntilClosedOrTerminated)
{
    // No display at all: a headless run must not need one.
    unsetenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv may not survive unsetenv. An unset DISPLAY becomes
    // "" here and is then left unset at the end.
    std::string savedDisplay = display ? display : "";
    unsetenv("DISPLAY");
    auto sim = Start({"--headless", "--trace"});
    ASSERT_EQ(Expect(*sim, "QylSim: up"), "QylSim: up");
    EXPECT_TRUE(CSimulatorClient::IsSimulatorPresent());
    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorRestore));
    // The headless trace says "restored" and "closed" where the windowed one says "restore" and
    // "close". Expect compares whole lines, so the words are not interchangeable.
    EXPECT_EQ(Expect(*sim, "QylSim: restored"), "QylSim: restored");
    EXPECT_EQ(sim->Wait(300), -1) << "restoring does not end it";
    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorClose));
    EXPECT_EQ(Expect(*sim, "QylSim: closed"), "QylSim: closed");
    EXPECT_EQ(sim->Wait(5000), 0);
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());

    auto again = Start({"--headless", "--trace"});
    ASSERT_EQ(Expect(*again, "QylSim: up"), "QylSim: up");
    // Status 0 means the program caught the signal and left normally; dying from it would give 128
    // + 15 = 143.
    EXPECT_EQ(again->Kill(SIGTERM), 0) << "SIGTERM ends a headless run cleanly";
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());
    // QT_QPA_PLATFORM needs no such step, since SetUp sets it again for the next test.
    if (!savedDisplay.empty())
        setenv("DISPLAY", savedDisplay.c_str(), 1);
}

TEST_F(QylSimProcessTest, KilledSimulatorDoesNotKeepTheNextFromBeingFirst)
{
    auto first = Start({"--trace"});
    ASSERT_EQ(Expect(*first, "QylSim: up"), "QylSim: up");
    // SIGKILL cannot be caught, so the program gets no chance to clean up after itself. Kill
    // reports a death by signal as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(first->Kill(SIGKILL), 128 + SIGKILL);

    auto next = Start({"--trace"});
    EXPECT_EQ(Expect(*next, "QylSim: up"), "QylSim: up") << "the next start must be the first instance";
    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorClose));
    EXPECT_EQ(next->Wait(5000), 0);
}

TEST_F(QylSimProcessTest, TerminalServiceKeepsItsLinkUntilTerminated)
{
    // mkdtemp writes the final name over the XXXXXX, so the template has to be a writable array.
    char tmpl[] = "/tmp/qylsim-pty-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string link = std::string(tmpl) + "/line";
    auto sim = Start({"--pty", "--link", link, "--trace"});
    std::string line = sim->ReadLine();
    // rfind starting at 0 can match only at the beginning, which makes this a prefix test; the
    // terminal's number after it varies. The line is read without Expect, so it must be the first
    // one printed.
    EXPECT_EQ(line.rfind("QylSim: instrument on " + link + " -> /dev/pts/", 0), 0u) << line;
    ASSERT_EQ(Expect(*sim, "QylSim: up"), "QylSim: up");
    struct stat st;
    // lstat looks at the link itself; stat would follow it to the terminal device.
    EXPECT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // SIGTERM closes it as the close request does: worker stopped, link gone.
    EXPECT_EQ(sim->Kill(SIGTERM), 0);
    EXPECT_NE(lstat(link.c_str(), &st), 0);
    // rmdir refuses a directory that still has entries, so this works once the link is gone.
    rmdir(tmpl);
}

TEST_F(QylSimProcessTest, HelpVersionAndMistakes)
{
    struct Row {
        std::vector<std::string> args;
        int rc;
        const char* firstLine;
    };
    // A mistake ends with status 2 and an empty first line. --link counts as one when --pty is not
    // given with it.
    const Row rows[] = {
        {{"--version"}, 0, "QylSim Version 1.0"},
        {{"--help"}, 0, "Usage: QylSim [--minimised | --headless] [--pty [--link PATH] [--auto-power-cycle]]"},
        {{"--bogus"}, 2, ""},
        {{"--link", "/tmp/x"}, 2, ""},
    };
    for (const Row& r : rows) {
        auto sim = Start(r.args);
        EXPECT_EQ(sim->Wait(5000), r.rc) << r.args[0];
        EXPECT_EQ(sim->ReadLine(500), r.firstLine) << r.args[0];
    }
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());
}

// A file that cannot be opened reads as empty and fails the size test, so opening needs no check
// of its own. The first eight bytes must then be the PNG signature; minBytes turns down a file
// that holds little more than that.
bool LooksLikePng(const std::string& path, size_t minBytes)
{
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return data.size() >= minBytes && data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// On an X server with a window manager, --minimised maps the window iconic
// and as an application window of its own (not a dialog kept over another).
TEST_F(QylSimProcessTest, MinimisedStartIsIconicOnX11)
{
    const char* xvfb = "/usr/bin/Xvfb";
    const char* wmProgram = "/usr/bin/jwm";
    const char* xprop = "/usr/bin/xprop";
    if (access(xvfb, X_OK) != 0 || access(wmProgram, X_OK) != 0 || access(xprop, X_OK) != 0)
        GTEST_SKIP() << "needs Xvfb, jwm and xprop (scripts/setup.sh installs them)";
    // Gives display numbers from 90 to 989, so that runs side by side are unlikely to meet;
    // process 12345 gets 90 + 645, ":735".
    std::string display = ":" + std::to_string(90 + getpid() % 900);
    CChildProcess server({}, xvfb, {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    // xprop can read the root window once the server accepts connections, so its exit status
    // serves as the readiness test.
    std::string query = std::string(xprop) + " -display " + display + " -root >/dev/null 2>&1";
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = system(query.c_str()) == 0;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up) << "Xvfb on " << display;
    CChildProcess wm({"DISPLAY=" + display}, wmProgram, {});
    // The window manager carries out the wish to start iconic, so it gets time to take over the
    // display before the simulator maps its window.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A child takes its environment when it starts, so the X settings are in place for Start and
    // changed back straight after it.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", display.c_str(), 1);
    auto sim = Start({"--minimised", "--trace"});
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DISPLAY");
    ASSERT_EQ(Expect(*sim, "QylSim: up"), "QylSim: up");
    // Finds the window by its title and returns what xprop prints. Error output is included, so a
    // window that is not there yet yields a text without the wanted words, and the caller can try
    // again.
    auto property = [&](const char* name) {
        std::string cmd = std::string(xprop) + " -display " + display + " -name 'Qor Simulator' " + name + " 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
        return out;
    };
    std::string state;
    // The trace line may come before the window manager has set the state, so the property is
    // polled, with 50 ms between tries.
    for (int i = 0; i < 100 && state.find("Iconic") == std::string::npos; ++i) {
        state = property("WM_STATE");
        if (state.find("Iconic") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(state.find("window state: Iconic"), std::string::npos) << state;
    EXPECT_NE(property("_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"), std::string::npos);
    std::string type = property("_NET_WM_WINDOW_TYPE");
    EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << type;
    // xprop prints "window id" when this property is set and a "not found" text when it is not.
    EXPECT_EQ(property("WM_TRANSIENT_FOR").find("window id"), std::string::npos) << "kept over no other window";
    CSimulatorClient::SendSimulatorMessage(1);
    EXPECT_EQ(sim->Wait(10000), 0);
}

TEST_F(QylSimProcessTest, ScreenshotsOfTheWindowAndTheAboutBox)
{
    for (const char* mode : {"mailbox", "pty"}) {
        // Pictures of an earlier run are deleted first; otherwise they would satisfy the checks
        // below even if this run wrote none.
        std::string dir = std::string(SIMAPP_SCREENSHOTS) + "/" + mode;
        (void)!system(("mkdir -p '" + dir + "' && rm -f '" + dir + "'/*.png").c_str());
        std::vector<std::string> args{"--screenshots", dir};
        if (std::string(mode) == "pty")
            args.push_back("--pty");
        auto sim = Start(args);
        // With --screenshots the program ends by itself, so no close request is sent.
        EXPECT_EQ(sim->Wait(15000), 0) << mode;
        EXPECT_TRUE(LooksLikePng(dir + "/qylsim-dialog.png", 2000)) << mode;
        EXPECT_TRUE(LooksLikePng(dir + "/qylsim-about.png", 1000)) << mode;
    }
}

}  // namespace

#endif
