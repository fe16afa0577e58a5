// Both wizard programs run headless from the command line against the real
// simulator: no terminal (standard input from /dev/null), sped-up clock,
// private settings, log folder and object names per test.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LeftoverSimulator.h"

extern char** environ;

#if defined(TERMINAL_FYX) && defined(TERMINAL_QOR) && defined(TERMINAL_QYLSIM)

namespace {

namespace fs = std::filesystem;

constexpr int kRunLimitSeconds = 120;  // a run that takes longer hangs: it is killed and fails

struct CRun {
    int status = -1;  // exit status; -1: killed after the limit or by a signal
    std::string out;
    std::string err;
};

std::vector<std::string> Environment(const std::map<std::string, std::string>& vars)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // No display: the programs choose the terminal by themselves.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || vars.count(name))
            continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : vars)
        env.push_back(name + "=" + value);
    return env;
}

// Runs the program to its end with no terminal on its input, in a process
// group of its own (a run that hangs is killed with what it started).
CRun RunProgram(const std::string& exe, std::vector<std::string> args, const std::map<std::string, std::string>& vars)
{
    CRun run;
    CChildProcess::SOptions options;
    options.bInputFromNull = true;
    options.bOwnProcessGroup = true;
    options.bEnvironmentAsGiven = true;
    args.insert(args.begin(), exe);
    CChildProcess child;
    if (!child.Spawn(args, Environment(vars), options))
        return run;
    const int status = child.RunToEnd(run.out, std::chrono::seconds(kRunLimitSeconds));
    run.err = child.Errors();
    if (status < 0)
        run.err += "\n[killed after " + std::to_string(kRunLimitSeconds) + " s]\n";
    run.status = status >= 0 && status < 128 ? status : -1;
    return run;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The path printed on the summary's "Log file:" line.
std::string LogPath(const std::string& out)
{
    size_t at = out.rfind("Log file: ");
    if (at == std::string::npos)
        return std::string();
    at += 10;
    return out.substr(at, out.find('\n', at) - at);
}


// A program on a terminal of its own: what it shows, and typed answers.
class CTerminalSession {
public:
    CTerminalSession(const std::string& exe, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& vars)
    {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), exe);
        CChildProcess::SOptions options;
        options.bOnTerminal = true;
        options.bEnvironmentAsGiven = true;
        m_child.Spawn(argv, Environment(vars), options);
    }
    bool Started() const { return m_child.Pid() > 0; }
    // Reads until `part` shows after what was already answered.
    bool WaitFor(const std::string& part, int seconds = 30)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (Screen().find(part, m_nSeen) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            if (m_child.ReadSome(std::chrono::milliseconds(100)) < 0)
                break;
        size_t at = Screen().find(part, m_nSeen);
        if (at == std::string::npos)
            return false;
        m_nSeen = at + part.size();
        return true;
    }
    void Type(const std::string& text) { m_child.Type(text); }
    // The exit status once it has ended, -1 when it did not within the time.
    int Wait(int seconds = 30)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // Reading on, so it never blocks on a full terminal.
            m_child.ReadSome(std::chrono::milliseconds(100));
            const int status = m_child.Wait(0);
            if (status >= 0) {
                // What it printed last; the simulator it started may keep
                // the terminal open a while, which is not waited for.
                while (m_child.ReadSome(std::chrono::milliseconds(200)) > 0) {
                }
                return status < 128 ? status : -1;
            }
        }
        return -1;
    }
    const std::string& Screen() const { return m_child.Output(); }

private:
    CChildProcess m_child;
    size_t m_nSeen = 0;
};

struct CDemoCase {
    const char* exe;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> report;
    bool powerCycleBox;  // variant one's connect page asks for nothing
};

class TerminalProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/terminal-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        static int counter = 0;
        ns = "term-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        vars = {{"VORLANE_SPEEDUP", "30"},
                {"VORLANE_IPC_NAMESPACE", ns},
                {"XDG_CONFIG_HOME", dir + "/config"},
                {"XDG_STATE_HOME", dir + "/state"}};
    }
    void TearDown() override
    {
        // A simulator left behind would outlive the test: close it.
        const bool present = CloseLeftoverSimulator(ns);
        EXPECT_FALSE(present) << "the wizard closes the simulator it started";
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    CRun Wizard(const std::string& exe, const std::vector<std::string>& args) { return RunProgram(exe, args, vars); }
    // A full demo upgrade: every page once in the sheet's order, the report,
    // the day's log named on the summary.
    void FullDemo(const CDemoCase& c)
    {
        CRun run = Wizard(c.exe, c.args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        size_t at = 0;
        for (const char* title : {"=== Tarvell Flash Download Wizard ===", "=== Choose Wizard Mode ===",
                                  "=== Serial Port Selection ===", "=== Test Serial Port ===", "Firmware Versions ===",
                                  "=== Connect to Master Flash Monitor ===", "=== Unattended Operation ===",
                                  "=== Download Master Target ===", "=== Downloading data records... ===",
                                  "=== Flash Download Summary ===", "=== Summary ==="}) {
            size_t next = run.out.find(title, at);
            ASSERT_NE(next, std::string::npos) << title << "\n" << run.out;
            EXPECT_EQ(run.out.find(title, next + 1), std::string::npos) << title << " printed twice";
            at = next;
        }
        // A demo run says so under every interior page's title, from the serial page on.
        EXPECT_TRUE(Has(run.out, "=== Serial Port Selection ===\n[Demo: simulated instrument]\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "=== Flash Download Summary ===\n[Demo: simulated instrument]\n")) << run.out;
        EXPECT_FALSE(Has(run.out, "=== Choose Wizard Mode ===\n[Demo")) << "chosen on that page's Next";
        std::string summary = run.out.substr(at);
        for (const std::string& line : c.report)
            EXPECT_TRUE(Has(summary, line)) << line << "\n" << summary;
        std::string log = LogPath(summary);
        ASSERT_FALSE(log.empty()) << summary;
        EXPECT_EQ(fs::path(log).parent_path(), fs::path(dir + "/state/Tarvell/" + c.program));
        EXPECT_TRUE(Has(ReadFile(log), "Vorlane is Finished")) << log;
        // Progress lines with their counters; plain lines, since stdout is no tty.
        EXPECT_TRUE(Has(run.out, "S-records: ")) << run.out;
        EXPECT_TRUE(Has(run.out, "Hex-records: "));
        EXPECT_TRUE(Has(run.out, "Estimated Time Remaining:  "));
        EXPECT_FALSE(Has(run.out, "\r")) << "no redraw codes when stdout is no terminal";
        EXPECT_FALSE(Has(run.out, "\033"));
        EXPECT_EQ(Has(run.out, "In order to connect to the Master Boot loader application.\n"), c.powerCycleBox);
        if (c.powerCycleBox) {
            EXPECT_TRUE(Has(run.out, "-> OK (--yes)")) << "the power-cycle instruction is answered by --yes";
        }
    }
    std::string Settings(const std::string& program) { return ReadFile(dir + "/config/Tarvell/" + program + ".conf"); }

    std::string dir;
    std::string ns;
    std::map<std::string, std::string> vars;
};

// Unattended: the download pages move on by themselves.
TEST_F(TerminalProgram, FullDemoUpgradeOfMasterAndSlaveUnattended)
{
    FullDemo({TERMINAL_FYX,
              "VorlaneFyx",
              {"--demo", "--master", "--slave", "1", "--unattended", "--yes"},
              {"Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)\n",
               "Slave Applications Upgraded to v2.00 \n", "Fyx Slave Channel(s) Upgraded:\n   :01, \n",
               "Result: The master was upgraded and reports v2.03; the slave application went to CH01 with every "
               "record acknowledged, not verified (a channel's version cannot be read back). (exit status 0)"},
              true});
}

// Attended: the terminal operator presses Next after each page.
TEST_F(TerminalProgram, FullDemoUpgradeOfMasterAndTwoChannelsAttendedInVariantOne)
{
    FullDemo({TERMINAL_QOR,
              "VorlaneQor",
              {"--headless", "--demo", "--master", "--slave", "1-2", "--yes"},
              {"Qor Master Application Upgraded from v1.08 to v1.20 (the master reports v1.20)\n",
               "Qor Slave Applications Upgraded to v1.10 \n", "Qor Slave Channel(s) Upgraded:\n   :01, 02, \n",
               "Result: The master was upgraded and reports v1.20; the slave application went to CH01, CH02 with "
               "every record acknowledged, not verified (a channel's version cannot be read back). (exit status 0)"},
              false});
}

TEST_F(TerminalProgram, SimulatorMissingEndsWithNoAnswerAfterTheTimeOut)
{
    // The programs alone in a folder: the demo finds no simulator to start.
    for (const char* exe : {TERMINAL_FYX, TERMINAL_QOR}) {
        std::string lonely = dir + "/alone/" + fs::path(exe).filename().string();
        fs::create_directories(dir + "/alone");
        fs::copy_file(exe, lonely, fs::copy_options::overwrite_existing);
        CRun run = Wizard(lonely, {"--demo", "--master", "--yes"});
        EXPECT_EQ(run.status, 3) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "Unable to communicate with")) << run.out;
        EXPECT_TRUE(Has(run.out, "(exit status 3)")) << run.out;
        EXPECT_TRUE(Has(run.err, "did not answer")) << run.err;
        EXPECT_FALSE(Has(run.out, "=== Firmware Versions ===")) << "the run ends on the test page";
    }
}

TEST_F(TerminalProgram, ComPortWithNothingBehindItEndsWithNoAnswer)
{
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);  // the wizard opens it by its path; the other end stays silent
    CRun run = Wizard(TERMINAL_FYX, {"--port", name, "--master", "--yes"});
    close(master);
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, std::string("COM1 is ") + name + " for this run.")) << run.out;
    EXPECT_TRUE(Has(run.out, "(o) COM1\n")) << "the port page offers the port by its name alone";
    EXPECT_TRUE(Has(run.out, std::string("COM1 is ") + name + ".")) << "and says beside it which device it is";
    EXPECT_TRUE(Has(run.out, "Instrument presence not detected!"));
    // The device was named for this run only.
    std::string settings = Settings("VorlaneFyx");
    EXPECT_TRUE(Has(settings, "DemoMode=0")) << "no --demo: the real port driver";
    EXPECT_FALSE(Has(settings, std::string("Device=") + name)) << settings;

    // Not even while it runs: a run killed on its way leaves the stored
    // device as it was.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    {
        CTerminalSession session(TERMINAL_FYX, {"--port", name, "--master", "--yes"}, vars);
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor(std::string("COM1 is ") + name + " for this run.")) << session.Screen();
    }  // killed, the pages still asking
    close(master);
    settings = Settings("VorlaneFyx");
    EXPECT_FALSE(Has(settings, std::string("Device=") + name)) << settings;
}

// A lane opens its device as COM1 of its own process; what it says of a port
// that cannot be opened names the port as the station gave it.
TEST_F(TerminalProgram, LaneNamesItsPortAsGivenWhenItCannotBeOpened)
{
    // A device, but no serial line: the driver refuses to open it.
    const std::string device = "/dev/null";
    CRun run = Wizard(TERMINAL_FYX, {"--lane", "--port", device, "--progress", "jsonl", "--master", "--yes"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, device + " cannot be opened")) << run.out;
    EXPECT_FALSE(Has(run.out, "COM1 cannot be opened")) << run.out;
}

TEST_F(TerminalProgram, BoxNobodyCanAnswerStopsTheRunWithAMessage)
{
    CRun run = Wizard(TERMINAL_FYX, {"--demo", "--master"});
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "welcome confirmation")) << run.err;
    EXPECT_TRUE(Has(run.err, "--yes")) << run.err;
    EXPECT_FALSE(Has(run.out, "=== Choose Wizard Mode ===")) << "nothing goes on after the unanswered box";
}

TEST_F(TerminalProgram, CommandLineErrorsHelpAndVersion)
{
    CRun bad = Wizard(TERMINAL_FYX, {"--demo", "--slave", "1,40"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Has(bad.err, "channel 40 is outside 1 to 31")) << bad.err;
    EXPECT_FALSE(fs::exists(dir + "/state")) << "a usage error starts no wizard";
    // A lane is a port's and speaks to its station through the stream.
    for (const auto& [args, missing] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--lane", "--master", "--progress", "jsonl"}, "--lane needs --port"},
             {{"--lane", "--port", "1", "--master"}, "--lane needs --progress jsonl"},
             {{"--wait-unit", "--port", "1", "--master"}, "are for a station's lane (--lane)"}}) {
        CRun lane = Wizard(TERMINAL_FYX, args);
        EXPECT_EQ(lane.status, 2) << lane.err;
        EXPECT_TRUE(Has(lane.err, missing)) << lane.err;
    }

    CRun help = Wizard(TERMINAL_QOR, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Has(help.out, "Usage: VorlaneQor")) << help.out;
    EXPECT_TRUE(Has(help.out, "6  another wizard is running"));
    EXPECT_TRUE(Has(help.out, "--lane")) << help.out;

    CRun version = Wizard(TERMINAL_FYX, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(Has(version.out, "Master firmware carried: 2.03")) << version.out;
    EXPECT_TRUE(Has(version.out, "Slave firmware carried: 2.00"));
}

TEST_F(TerminalProgram, PasswordFileUnlocksValidationWithoutShowingTheSecret)
{
    std::string file = dir + "/pw";
    auto write = [&](const std::string& text, mode_t mode) {
        std::ofstream(file) << text;
        chmod(file.c_str(), mode);
    };

    write("qwindle\n", 0644);
    CRun open = Wizard(TERMINAL_FYX, {"--demo", "--master", "--yes", "--password-file", file});
    EXPECT_EQ(open.status, 2) << open.err;
    EXPECT_TRUE(Has(open.err, "chmod 600")) << open.err;

    write("not-the-word\n", 0600);
    CRun wrong = Wizard(TERMINAL_FYX, {"--demo", "--master", "--yes", "--password-file", file});
    EXPECT_EQ(wrong.status, 2) << wrong.out << wrong.err;
    EXPECT_TRUE(Has(wrong.err, "was not accepted")) << wrong.err;
    EXPECT_TRUE(Has(wrong.out, "Password incorrect!")) << wrong.out;

    write("QWINDLE\n", 0600);  // any letter case
    CRun right = Wizard(TERMINAL_FYX, {"--demo", "--master", "--unattended", "--yes", "--password-file", file});
    // (The master alone: the unlock is the demo page's, its question the versions page's.)
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_TRUE(Has(right.out, "Auto validation of version selections now disabled!")) << right.out;
    EXPECT_TRUE(Has(right.out, "allowed without validation!")) << "Next asks before taking the choice";
    for (const CRun* run : {&open, &wrong, &right}) {
        EXPECT_FALSE(Has(run->out + run->err, "qwindle")) << "the password never reaches the screen";
        EXPECT_FALSE(Has(run->out + run->err, "QWINDLE"));
        EXPECT_FALSE(Has(run->out + run->err, "not-the-word"));
    }
    EXPECT_FALSE(Has(ReadFile(LogPath(right.out)), "QWINDLE"));
    // The programs carry the default password only as its hash.
    for (const char* program : {TERMINAL_FYX, TERMINAL_QOR}) {
        const std::string bytes = ReadFile(program);
        ASSERT_GT(bytes.size(), 100000u) << program;
        EXPECT_FALSE(Has(bytes, "qwindle")) << program;
        EXPECT_TRUE(Has(bytes, "$argon2id$")) << program;
    }
}

// The first wizard asks its operator on a terminal; a second start is
// refused, and Ctrl+C at the first one's question cancels it.
TEST_F(TerminalProgram, SecondWizardIsRefusedAndCtrlCCancelsAQuestion)
{
    CTerminalSession first(TERMINAL_FYX, {"--demo"}, vars);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitFor("Answer 1-2 [default Yes]: ")) << first.Screen();

    CRun second = Wizard(TERMINAL_QOR, {"--demo", "--master", "--yes"});
    EXPECT_EQ(second.status, 6) << second.out << second.err;
    EXPECT_TRUE(Has(second.out, "There can be only one instance")) << second.out;

    first.Type("\x03");  // Ctrl+C on the first one's terminal
    EXPECT_EQ(first.Wait(), 5) << first.Screen();
    EXPECT_TRUE(Has(first.Screen(), "Cancelled by the operator (interrupt)")) << first.Screen();
}

// A terminal user is asked page by page for what the options leave open.
TEST_F(TerminalProgram, TerminalUserIsAskedForTheChoices)
{
    CTerminalSession run(TERMINAL_FYX, {"--port", "1"}, vars);
    ASSERT_TRUE(run.Started());
    const struct {
        const char* prompt;
        const char* answer;  // null: only shown, nothing typed
    } steps[] = {
        {"Do you want to Continue?", ""},  // Enter: the default, Yes
        {"Run this wizard in demo mode (against the simulator)? [y/N]: ", "y"},
        {"Upgrade the master application? [Y/n]: ", "yes"},
        {"Slave channels to upgrade (1 to 31, e.g. 1,3-5; - for none) [1]: ", "40"},
        {"channel 40 is outside 1 to 31", nullptr},  // and asked again
        {"Slave channels to upgrade", "-"},
        {"In order to connect to the Master Boot loader application.", nullptr},
        {"Answer 1-1 [default OK]: ", ""},
        {"What next?\r\n  1) Next > [default]", ""},
        {"(unattended)? [y/N]: ", "n"},
        {"What next?\r\n  1) Next > [default]", "1"},
        {"1) Close [default]", ""},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(run.WaitFor(step.prompt)) << step.prompt << "\n" << run.Screen();
        if (step.answer)
            run.Type(std::string(step.answer) + "\n");
    }
    EXPECT_EQ(run.Wait(), 0) << run.Screen();
    const std::string& screen = run.Screen();
    EXPECT_TRUE(Has(screen, "[x] Run this wizard in Demo mode.")) << screen;
    EXPECT_TRUE(Has(screen, "Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)"));
    EXPECT_FALSE(Has(screen, "Slave Applications Upgraded")) << "no channel, no slave";
    EXPECT_TRUE(Has(screen, "\r  [")) << "a terminal gets its progress bar redrawn in place";
    EXPECT_TRUE(Has(screen, "(exit status 0)"));
}

}  // namespace

#endif
