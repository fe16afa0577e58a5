// Whole wizard runs of both builds against the real simulator processes.
#include "ChildProcess.h"
#include "platform/Format.h"
#include "platform/ipc/SimulatorClient.h"
#include "tests/support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Kept as text because it goes straight into the VORLANE_SPEEDUP variable of the child processes.
constexpr const char* kSpeedup = "25";
const std::string kLost = "\n\nSerial communications lost.";
const std::string kWait = "Please wait while the Wizard downloads code...";

// Binary mode keeps the CR LF pairs that LogMessages splits on. A file that cannot be opened reads
// as empty text, so a run that died early shows up in the checks on its values.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Undoes the escaping that keeps each value of the result file on one line. Backslash-n and
// backslash-r become line feed and carriage return, a backslash before another character yields
// that character, and a lone one at the end is kept.
std::string Unescape(const std::string& v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char c = v[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += v[i];
        }
    }
    return out;
}

std::string LoadString53()
{
    return "Are you sure you want to cancel the current operation and close the application!";
}

// The size is compared first because the subtraction after it would wrap around for a tail longer
// than the text.
bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The messages of a log ("hh:mm:ss:mmm, : text" CR LF per line).
std::vector<std::string> LogMessages(const std::string& log)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < log.size()) {
        size_t end = log.find("\r\n", pos);
        // A last line without CR LF still counts; pos then moves past the end of the log and the
        // loop stops.
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(pos, end - pos);
        size_t mark = line.find(", : ");
        // The mark is four characters long, so "12:00:00:000, : TX: x" gives "TX: x". Only its
        // first occurrence is cut at, and a line without it is kept whole.
        out.push_back(mark == std::string::npos ? line : line.substr(mark + 4));
        pos = end + 2;
    }
    return out;
}

// Compares only the start of each message, so callers can leave out a changing end such as a
// version.
bool HasMessage(const std::vector<std::string>& log, const std::string& start)
{
    for (const std::string& m : log)
        if (m.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

// What one wizard process leaves behind: r holds the key=value pairs of its result file, log the
// raw text of the log those pairs name, and messages that log's lines without their times.
struct CRun {
    std::map<std::string, std::string> r;
    std::string log;
    std::vector<std::string> messages;
    std::string output;  // the run's standard output and error
    double seconds = 0;
    // True only for exit status 0; a process that could not be started counts as -1.
    bool exited = false;
    // A key the wizard did not write reads as empty text, so a check against "" also passes when
    // the event was never reported.
    std::string Get(const std::string& key) const
    {
        auto it = r.find(key);
        return it == r.end() ? std::string() : it->second;
    }
};

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_strTag = Format("%u-%s", static_cast<unsigned>(getpid()), info->name());
        // A slash left in the tag would split the directory name into nested ones.
        std::replace(m_strTag.begin(), m_strTag.end(), '/', '-');  // a parameterised test's name
        m_strDir = "/tmp/vorlane-e2e-" + m_strTag;
        // Process ids come round again, so a kept directory of an earlier failed run may bear the
        // same name.
        std::filesystem::remove_all(m_strDir);
        std::filesystem::create_directories(m_strDir + "/config");
        std::filesystem::create_directories(m_strDir + "/state");
        m_strNamespace = "e2e-" + m_strTag;
    }

    void TearDown() override
    {
        // No simulator of this test may stay behind.
        setenv("VORLANE_IPC_NAMESPACE", m_strNamespace.c_str(), 1);
        // The variable set above points this process's own client at the namespace the children
        // used; until then only they had it.
        bool gone = WaitSimulatorGone(5000);
        // Asks a simulator that stayed behind to close. The test fails all the same, because gone
        // keeps the answer from before the request.
        if (!gone)
            CSimulatorClient::SendSimulatorMessage(1);
        unsetenv("VORLANE_IPC_NAMESPACE");
        EXPECT_TRUE(gone) << "the simulator was still running after the wizard ended";
        if (m_pPty)
            m_pPty->Kill(SIGTERM);
        // A failed test keeps its directory, with the result file and whatever the wizard wrote
        // there, for inspection.
        if (!HasFailure())
            std::filesystem::remove_all(m_strDir);
    }

    // Looks every 50 ms, so 5000 means up to 100 looks, plus a last one after the final sleep.
    static bool WaitSimulatorGone(int ms)
    {
        for (int i = 0; i < ms / 50; ++i) {
            if (!CSimulatorClient::IsSimulatorPresent())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !CSimulatorClient::IsSimulatorPresent();
    }

    // What every program of a run finds in its environment.
    std::vector<std::string> ChildEnvironment() const
    {
        // The two XDG directories keep the run away from the user's own settings and state.
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + m_strDir + "/config", "XDG_STATE_HOME=" + m_strDir + "/state",
                                     "VORLANE_IPC_NAMESPACE=" + m_strNamespace,
                                     std::string("VORLANE_SPEEDUP=") + kSpeedup, "QT_QPA_PLATFORM=offscreen"};
        for (const auto& [name, value] : m_extraEnv)
            env.push_back(name + "=" + value);
        return env;
    }

    // Applies to each later start of a child process until the test clears or replaces it.
    std::vector<std::pair<std::string, std::string>> m_extraEnv;  // more for the next runs

    // Runs one wizard process to its end (at most `limit` seconds).
    CRun Run(const char* exe, std::vector<std::string> args, int limit = 150)
    {
        CRun run;
        std::string out = m_strDir + "/result.txt";
        // Spawn is given the whole command line, so the program's path goes in front as its first
        // element.
        args.insert(args.begin(), exe);
        args.push_back("--out=" + out);
        auto start = std::chrono::steady_clock::now();
        CChildProcess wizard;
        std::string output;
        // A failed start does not end the test here; it leaves exited false and the values to
        // whatever the result file holds, for the caller's checks to judge.
        const int status = wizard.Spawn(args, ChildEnvironment()) ? wizard.RunToEnd(output, std::chrono::seconds(limit))
                                                                   : -1;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.exited = status == 0;
        run.output = output + wizard.Errors();
        std::istringstream lines(ReadText(out));
        std::string line;
        while (std::getline(lines, line)) {
            // Split at the first equals sign, so a value may contain more of them; lines without
            // one are skipped.
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                run.r[line.substr(0, eq)] = Unescape(line.substr(eq + 1));
        }
        // The wizard reports where it put its log. Without that entry the path is empty, nothing
        // opens and the log stays empty.
        run.log = ReadText(run.Get("log_path"));
        run.messages = LogMessages(run.log);
        std::printf("[ run      ] %s %.1f s\n", exe, run.seconds);
        return run;
    }

    // Starts qylsim-pty with its terminal linked at <dir>/tty.
    std::string StartPty()
    {
        std::string link = m_strDir + "/tty";
        m_pPty = std::make_unique<CChildProcess>();
        m_pPty->Spawn({E2E_QYLSIM_PTY, "--link", link, "--auto-power-cycle", "--upgrade-master", "2.03",
                       "--upgrade-slave", "2.00"},
                      ChildEnvironment());
        for (int i = 0; i < 200 && !std::filesystem::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return link;
    }

    std::string m_strTag, m_strDir, m_strNamespace;
    std::unique_ptr<CChildProcess> m_pPty;  // qylsim-pty, when a test serves a terminal
};

// What every finished run shows.
void ExpectCleanEnd(const CRun& run)
{
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.Get("exit_code"), "0");
    EXPECT_EQ(run.Get("timed_out"), "");
    EXPECT_EQ(run.Get("backend_error"), "");
    EXPECT_EQ(run.Get("tapped"), "1");
    // A value under one of these keys means that page lost the line; the message then shows the
    // last traffic in both directions.
    for (const char* page : {"connect", "master", "slave"})
        EXPECT_EQ(run.Get(std::string("lost_on_") + page), "")
            << "the line was lost; last written: " << run.Get("tx_tail") << "\nlast received: " << run.Get("rx_tail");
    EXPECT_EQ(run.Get("finish_text"), "Close");
    EXPECT_EQ(run.Get("cancel_visible"), "0");
    EXPECT_TRUE(HasMessage(run.messages, "TX: ")) << run.log;
    EXPECT_TRUE(HasMessage(run.messages, "RX: "));
    EXPECT_TRUE(HasMessage(run.messages, "Current KOLV Ver"));
    // Must stop here on an empty log, as back() on an empty vector is undefined. An ASSERT leaves
    // only this function, so the calling test goes on.
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back(), "Log finished");
    // "Vorlane is Finished" is the report's last log line.
    bool finished = false;
    for (const std::string& m : run.messages)
        finished = finished || m == "Vorlane is Finished";
    EXPECT_TRUE(finished);
}

// The texts and versions in which the two builds differ, so that the same checks can serve both.
struct CBuild {
    const char* name;
    const char* exe;
    const char* master;  // the versions the build carries (version table "FLASH")
    const char* slave;
    const char* prefix;  // the product-line word of variant one's report
    const char* channelsLine;
};

const CBuild kFyx = {"fyx", E2E_WIZARD_FYX, "2.03", "2.00", "", "Fyx Slave Channel(s) Upgraded:"};
const CBuild kQor = {"qor", E2E_WIZARD_QOR, "1.20", "1.10", "Qor ", "Qor Slave Channel(s) Upgraded:"};

// The report of a master and slave run on the given channels.
std::string ExpectedReport(const CBuild& b, bool master, const std::string& channels, const std::string& current)
{
    std::string r = "Retrieving Flash Memory Upgrade Data...\n";
    if (!master && channels.empty())
        r += "\nNo Upgrades were Performed!";
    // The master counts once it reports the carried version after its boot.
    if (master)
        r += Format("\n%sMaster Application Upgraded from v%s to v%s (the master reports v%s)", b.prefix,
                    current.c_str(), b.master, b.master);
    if (!channels.empty()) {
        r += Format("\n%sSlave Applications Upgraded to v%s \n%s\n   :%s", b.prefix, b.slave, b.channelsLine,
                    channels.c_str());
        // Channels are sent, never verified; the identity's slave field is
        // CH 01's, which the simulator upgrades with its stream.
        const std::string list = channels.substr(0, channels.size() - 2);
        const bool ch01 = channels.compare(0, 2, "01") == 0;
        r += "\nChannels verified: none. Sent, every record acknowledged, not verified: " + list +
             " (a channel answers its version query from its flash monitor \"PN:7049915-03 VER:1.00\"; the slave "
             "application's version cannot be read back).";
        r += Format("\nThe master now reports slave v%s (carried v%s); which channel that is, it does not say.",
                    ch01 ? b.slave : "1.02", b.slave);
    }
    return r + "\n\nVorlane is Finished. \nPress Close Button to end the Application.";
}

// The master version the versions page logged ("Current KOLV Ver: 2.010000").
std::string CurrentMaster(const CRun& run)
{
    // The prefix is 18 characters long; "2.010000" after it becomes "2.01", the form the report
    // uses. A log without the line gives "?", which no report contains as a version.
    for (const std::string& m : run.messages)
        if (m.compare(0, 18, "Current KOLV Ver: ") == 0)
            return Format("%.2f", std::atof(m.c_str() + 18));
    return "?";
}

// Reads items of the form channel:sent/wanted:ok, for example "5:120/120:ok", and expects exactly
// the given channels in the given order.
void ExpectSlaveChannels(const CRun& run, const std::vector<int>& channels)
{
    std::string got = run.Get("slave_channels");
    std::istringstream items(got);
    std::string item;
    size_t n = 0, records = 0;
    while (items >> item) {
        // Stops at a surplus item, because channels[n] below would otherwise read past the end.
        ASSERT_LT(n, channels.size()) << got;
        int ch = 0;
        size_t sent = 0, want = 0;
        char ok[8] = {};
        // The width 7 leaves room for the terminating zero in ok. All four fields must be read
        // before they are compared.
        ASSERT_EQ(std::sscanf(item.c_str(), "%d:%zu/%zu:%7s", &ch, &sent, &want, ok), 4) << item;
        EXPECT_EQ(ch, channels[n]);
        EXPECT_GT(want, 10u);
        EXPECT_EQ(sent, want) << item;
        EXPECT_STREQ(ok, "ok") << "the lines differ from the image's: " << item;
        // The sum serves the reply count below: three channels of 40 lines each make 120 records,
        // three of them end records, so 117 plus replies are expected.
        records += sent;
        ++n;
    }
    // Catches missing channels, for which the loop simply ends early.
    EXPECT_EQ(n, channels.size()) << got;
    // Each line answered "+" but each channel's end record, which is answered "*".
    EXPECT_EQ(run.Get("plus_replies"), std::to_string(records - channels.size()));
    EXPECT_EQ(run.Get("minus_replies"), "0");
    std::string erases;
    // Channels 1, 5 and 31 give "E1 E5 E31 ", so each channel must be erased once, in order, with
    // nothing else in between.
    for (int ch : channels)
        erases += Format("E%d ", ch);
    EXPECT_EQ(run.Get("erase_order"), erases);
}

void ExpectMasterStream(const CBuild& b, const CRun& run)
{
    EXPECT_EQ(run.Get("master_lines_match"), "1");
    EXPECT_GT(std::atoi(run.Get("master_lines").c_str()), 10);
    EXPECT_EQ(run.Get("master_lines"), run.Get("master_image_lines"));
    EXPECT_TRUE(HasMessage(run.messages, "Download in Progress"));
    // The new application answered its identity query after the boot wait
    // with the version the build carries.
    EXPECT_TRUE(HasMessage(run.messages, "Master upgrade verified: the master reports v" + std::string(b.master)))
        << run.log.substr(run.log.size() > 3000 ? run.log.size() - 3000 : 0);
}

void ExpectFullRun(const CBuild& b, const CRun& run, bool unattended)
{
    ExpectCleanEnd(run);
    EXPECT_EQ(run.Get("pages"), "welcome demo serial test versions connect unattended master slave finish ");
    EXPECT_EQ(run.Get("report"), ExpectedReport(b, true, "01, 05, 31, ", CurrentMaster(run)));
    EXPECT_EQ(run.Get("upgrade_flags"), "10");
    ExpectMasterStream(b, run);
    ExpectSlaveChannels(run, {1, 5, 31});
    EXPECT_EQ(run.Get("self_advanced"), unattended ? "master slave " : "");
    EXPECT_TRUE(EndsWith(run.Get("master_text"), "\n\nDownload complete.  Click Next to continue."));
    EXPECT_EQ(run.Get("slave_text"), kWait + "\n\n\nAll Slave Downloads Complete");
    // The finish page follows: Next reads "&Finish" in either mode.
    EXPECT_EQ(run.Get("slave_next_text"), "&Finish");
    EXPECT_TRUE(EndsWith(run.Get("connect_text"), "\n\nJump to Master Flash Monitor Complete.  Click Next to continue."));
    EXPECT_TRUE(HasMessage(run.messages, std::string(b.prefix) + "Master Application Upgraded from v"));
    EXPECT_TRUE(HasMessage(run.messages, Format("%sSlave Application Upgraded to v%s ", b.prefix, b.slave)));
    // The two channel lines follow the channel heading; the second is empty.
    auto it = std::find(run.messages.begin(), run.messages.end(),
                        std::string(b.prefix) + "Slave Channel(s) Upgraded:");
    ASSERT_NE(it, run.messages.end());
    ASSERT_LT(it + 2, run.messages.end());
    EXPECT_EQ(*(it + 1), "01, 05, 31, ");
    EXPECT_EQ(*(it + 2), "");
}

}  // namespace

// The full run of master and three slave channels: each build, attended
// and unattended, one row each.
struct SFullRunRow {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    // Points at one of the two constants above, which live as long as the program, so rows can be
    // copied freely.
    const CBuild* build;
    bool unattended;
};

// Makes GoogleTest show the row's name instead of its raw bytes. It is found through the
// argument's type and has to stay in the same namespace as SFullRunRow.
void PrintTo(const SFullRunRow& row, std::ostream* os) { *os << row.name; }

// Joins the rows to the fixture, so each row runs as a test of its own with a fresh directory and
// namespace.
class E2eFullRun : public E2eTest, public ::testing::WithParamInterface<SFullRunRow> {};

TEST_P(E2eFullRun, MasterAndSlaves)
{
    const SFullRunRow& row = GetParam();
    std::vector<std::string> args{"--master", "--slave=1,5,31"};
    if (row.unattended)
        args.push_back("--unattended");
    CRun run = Run(row.build->exe, args);
    ExpectFullRun(*row.build, run, row.unattended);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, E2eFullRun,
                         ::testing::Values(SFullRunRow{"FyxUnattended", &kFyx, true},
                                           SFullRunRow{"FyxAttended", &kFyx, false},
                                           SFullRunRow{"QorUnattended", &kQor, true},
                                           SFullRunRow{"QorAttended", &kQor, false}),
                         [](const ::testing::TestParamInfo<SFullRunRow>& info) { return info.param.name; });

TEST_F(E2eTest, MasterOnlyEndsOnTheMasterPage)
{
    for (const CBuild* b : {&kFyx, &kQor}) {
        SCOPED_TRACE(b->name);
        CRun run = Run(b->exe, {"--master"});
        ExpectCleanEnd(run);
        EXPECT_EQ(run.Get("pages"), "welcome demo serial test versions connect unattended master finish ");
        EXPECT_EQ(run.Get("report"), ExpectedReport(*b, true, "", CurrentMaster(run)));
        EXPECT_EQ(run.Get("upgrade_flags"), "2");
        ExpectMasterStream(*b, run);
        EXPECT_EQ(run.Get("slave_channels"), "");
        EXPECT_EQ(run.Get("master_next_text"), "&Finish");
        EXPECT_TRUE(EndsWith(run.Get("master_text"), "OK\n\nDownload complete.")) << run.Get("master_text");
        EXPECT_FALSE(HasMessage(run.messages, std::string(b->prefix) + "Slave Application"));
    }
}

// Without the master the connect page is left out and no master line is sent; the report then
// names only the channel.
TEST_F(E2eTest, SlaveOnlyOnChannel31)
{
    for (const CBuild* b : {&kFyx, &kQor}) {
        SCOPED_TRACE(b->name);
        CRun run = Run(b->exe, {"--slave=31", "--unattended"});
        ExpectCleanEnd(run);
        EXPECT_EQ(run.Get("pages"), "welcome demo serial test versions unattended slave finish ");
        EXPECT_EQ(run.Get("report"), ExpectedReport(*b, false, "31, ", ""));
        EXPECT_EQ(run.Get("upgrade_flags"), "8");
        EXPECT_EQ(run.Get("master_lines"), "0");
        ExpectSlaveChannels(run, {31});
    }
}

// Even with nothing to do, the wizard passes the unattended page and ends on the finish page,
// skipping connect and both download pages.
TEST_F(E2eTest, NothingChosen)
{
    for (const CBuild* b : {&kFyx, &kQor}) {
        SCOPED_TRACE(b->name);
        CRun run = Run(b->exe, {});
        ExpectCleanEnd(run);
        EXPECT_EQ(run.Get("pages"), "welcome demo serial test versions unattended finish ");
        EXPECT_EQ(run.Get("report"), ExpectedReport(*b, false, "", ""));
        EXPECT_EQ(run.Get("upgrade_flags"), "0");
        EXPECT_TRUE(HasMessage(run.messages, "No Upgrades were Performed!"));
        EXPECT_EQ(run.Get("master_lines"), "0");
        EXPECT_EQ(run.Get("slave_channels"), "");
    }
}

// The Qt windows offscreen, with pictures of both download pages mid-stream
// and of the finish page.
TEST_F(E2eTest, QtBackendRunsBothBuildsAndSavesScreenshots)
{
    std::filesystem::create_directories(E2E_SCREENSHOT_DIR);
    for (const CBuild* b : {&kFyx, &kQor}) {
        SCOPED_TRACE(b->name);
        // Pictures of an earlier run are removed first, or the checks below could pass on them.
        for (const char* shot : {"master_download", "slave_download", "finish"})
            std::filesystem::remove(Format("%s/%s_%s.png", E2E_SCREENSHOT_DIR, b->name, shot));
        CRun run = Run(b->exe, {"--qt", "--master", "--slave=1,5,31", "--unattended",
                                std::string("--shots=") + E2E_SCREENSHOT_DIR});
        ExpectFullRun(*b, run, true);
        for (const char* shot : {"master_download", "slave_download", "finish"}) {
            std::string path = Format("%s/%s_%s.png", E2E_SCREENSHOT_DIR, b->name, shot);
            EXPECT_EQ(run.Get(std::string("shot_") + b->name + "_" + shot), path);
            // The size limit tells a real picture from an empty or broken file. The existence test
            // comes first because file_size throws for a missing file, which would end the test
            // without the path in its message.
            EXPECT_GT(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0u, 2000u) << path;
        }
    }
}

// Every page of both builds as the window draws it, when shown, halfway
// through its bar or its boot wait, and as it is left, at scale 1 and 2.
TEST_F(E2eTest, QtScreenshotsOfEveryPageAtBothScales)
{
    for (const CBuild* b : {&kFyx, &kQor}) {
        for (const char* scale : {"1", "2"}) {
            SCOPED_TRACE(std::string(b->name) + " x" + scale);
            // Each build and scale has its own directory, so the four sets of pictures cannot
            // stand in for one another.
            std::string dir = Format("%s/every/%s_x%s", E2E_SCREENSHOT_DIR, b->name, scale);
            std::filesystem::remove_all(dir);
            // Set for this one run and cleared right after it, so that the next pass starts
            // without them.
            m_extraEnv = {{"VORLANE_SCREENSHOT_DIR", dir}, {"QT_SCALE_FACTOR", scale}};
            CRun run = Run(b->exe, {"--qt", "--master", "--slave=1,5,31", "--unattended"});
            m_extraEnv.clear();
            ExpectFullRun(*b, run, true);
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                names.push_back(entry.path().filename().string().substr(4));  // without the number
            auto has = [&](const std::string& start) {
                // Searching backwards from position 0 can match only at the very start, so this is
                // a prefix test and whatever follows in the file name does not matter.
                return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(start, 0) == 0; });
            };
            for (const char* page : {"page135", "page139", "page136", "page141", "page143", "page132", "page145",
                                     "page144_Download_Master", "page144_Downloading_data", "left135",
                                     "left141", "left132", "left144_Download_Master", "left144_Downloading_data",
                                     "wait132", "wait144", "half144_Download_Master", "half144_Downloading_data",
                                     "end142"})
                EXPECT_TRUE(has(page)) << page << " missing in " << dir;
            // At scale 2 the window is drawn with twice the pixels.
            if (std::string(scale) == "2") {
                // File size serves as a simple measure of the larger drawing. The loop checks only
                // pictures it finds; that there is one was settled by the "end142" entry above.
                for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                    if (entry.path().filename().string().find("_end142") != std::string::npos) {
                        EXPECT_GT(std::filesystem::file_size(entry.path()), 20000u) << entry.path();
                    }
                }
            }
        }
    }
}

// The windowed wizard for a user whose locale writes a decimal comma (Qt
// takes it on start): versions are read and written as the instrument has
// them, "1.02", never cut at the point or written "1,02".
TEST_F(E2eTest, QtBackendUnderADecimalCommaLocale)
{
    if (!CDecimalCommaLocale().Ok())
        GTEST_SKIP() << CDecimalCommaLocale::kSkipReason;
    m_extraEnv = {{"LC_ALL", "de_DE.UTF-8"}};
    // The simulator's identity ends "1.08-1.02": both builds read 1.08.
    const struct {
        const CBuild* build;
        const char* master;
    } rows[] = {{&kFyx, "1.08"}, {&kQor, "1.08"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.build->name);
        CRun run = Run(row.build->exe, {"--qt", "--master", "--unattended"});
        ExpectCleanEnd(run);
        EXPECT_TRUE(HasMessage(run.messages, std::string("Current KOLV Ver: ") + row.master + "0000")) << run.log.substr(0, 3000);
        EXPECT_TRUE(HasMessage(run.messages, "Current VUSK Ver: 1.020000"));
        EXPECT_TRUE(HasMessage(run.messages, std::string("Master application answers after the upgrade: version ") +
                                                 row.build->master));
        EXPECT_EQ(run.Get("report"), ExpectedReport(*row.build, true, "", row.master));
    }
}

// The real COM driver on a pseudo-terminal served by qylsim-pty, with the
// full-size images of normal mode.
TEST_F(E2eTest, RealPortRunThroughTheComDriver)
{
    std::string tty = StartPty();
    ASSERT_TRUE(std::filesystem::exists(tty)) << m_pPty->Transcript();
    CRun run = Run(kFyx.exe, {"--port=2", "--device=" + tty, "--master", "--slave=5"});
    ExpectCleanEnd(run);
    EXPECT_EQ(run.Get("pages"), "welcome demo serial test versions connect unattended master slave finish ");
    EXPECT_EQ(run.Get("report"), ExpectedReport(kFyx, true, "05, ", CurrentMaster(run)));
    ExpectMasterStream(kFyx, run);
    EXPECT_GT(std::atoi(run.Get("master_lines").c_str()), 1000);
    ExpectSlaveChannels(run, {5});
    EXPECT_TRUE(HasMessage(run.messages, "TX: SYST05:UPGRADE")) << run.log.substr(0, 4000);
}

// The simulator dies in the middle of a slave stream.
TEST_F(E2eTest, SimulatorKilledMidStreamIsReportedAsLost)
{
    CRun run = Run(kFyx.exe, {"--slave=1,5", "--kill-at-slave-line=20"});
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.Get("exit_code"), "0");
    EXPECT_EQ(run.Get("timed_out"), "");
    EXPECT_EQ(run.Get("pages"), "welcome demo serial test versions unattended slave ");
    EXPECT_GE(std::atoi(run.Get("killed_at_line").c_str()), 20);
    std::string text = run.Get("failure_text");
    EXPECT_EQ(text, kWait + "\n\nCH01 Validating Slave Flash Monitor version...OK\nCH01 Downloading data records..." +
                        kLost);
    // Once the loss is reported, the page must not add to or replace its text.
    EXPECT_EQ(run.Get("failure_text_later"), text);
    EXPECT_EQ(run.Get("next_enabled_after_failure"), "");
    // The engine re-sends the line without a reply; the page sees the
    // 20000 ms reply time-out, counted from the last line sent.
    int lost = std::atoi(run.Get("lost_after_ms").c_str());
    // The bounds allow 3 seconds less and 10 seconds more than the time-out of 20.
    EXPECT_GT(lost, 17000);
    EXPECT_LT(lost, 30000);
    EXPECT_EQ(run.Get("sheet_result"), std::to_string(2));  // cancelled
    // Channel 1 was only partly written, so it must not count as upgraded.
    EXPECT_EQ(run.Get("upgrade_flags"), "0");
    // Shows that the wizard gave up after channel 1 and never went on to erase channel 5.
    EXPECT_EQ(run.Get("erase_order"), "E1 ");
    // Everything logged before the simulator died is still there.
    auto killed = std::find(run.messages.begin(), run.messages.end(), "e2e: simulator killed");
    // Must stop if the marker is missing: killed would then be the end of the log, and the two
    // searches below would cover all of it and prove nothing about the order.
    ASSERT_NE(killed, run.messages.end()) << run.log;
    EXPECT_TRUE(std::find(run.messages.begin(), killed, "Download in Progress") != killed);
    EXPECT_TRUE(HasMessage(std::vector<std::string>(run.messages.begin(), killed), "TX: #01erase"));
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back(), "Log finished");
}

// Images cut short: each download page stops with the engine's reason, sends
// nothing of the download, and counts nothing as upgraded.
TEST_F(E2eTest, ImagesThatCannotBeBuiltStopTheDownloadPages)
{
    // One entry for each download page, with the text that must stand before the reason and the
    // image the reason must name.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* page;
        std::string text;  // the page's text up to the reason
        const char* image;
    } cases[] = {
        {"master", {"--master"}, "master", kWait + "\n\nDownloading data records...\n\n", "KOLV FLASH_DEMO"},
        {"slave", {"--slave=5"}, "slave",
         kWait + "\n\nCH05 Validating Slave Flash Monitor version...OK\nCH05 Downloading data records...\n\n",
         "VUSK FLASH_DEMO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRun run = Run(E2E_WIZARD_CUT, c.args);
        // Stopping over a bad image is an orderly end, so the process still exits with status 0.
        EXPECT_TRUE(run.exited) << run.output;
        std::string text = run.Get(std::string("stopped_on_") + c.page);
        // Has to stop on a mismatch, because substr below throws when the text is shorter than the
        // expected start.
        ASSERT_EQ(text.compare(0, c.text.size(), c.text), 0) << text;
        std::string reason = text.substr(c.text.size());
        EXPECT_EQ(reason.rfind(std::string("Firmware image ") + c.image + ": ", 0), 0u) << reason;
        // Something must follow the prefix as the actual reason. The two image names are equally
        // long, so one length serves both cases.
        EXPECT_GT(reason.size(), std::strlen("Firmware image KOLV FLASH_DEMO: ")) << reason;
        EXPECT_EQ(run.Get("text_after_stop"), text);
        // Next must stay disabled, so the user cannot move on as if the download had been done.
        EXPECT_EQ(run.Get("next_after_stop"), "0");
        // The same result as in the killed run: the sheet was cancelled, not finished.
        EXPECT_EQ(run.Get("sheet_result"), "2");
        EXPECT_EQ(run.Get("upgrade_flags"), "0");
        EXPECT_EQ(run.Get("master_lines"), "0");
        EXPECT_EQ(run.Get("slave_channels"), "");
        EXPECT_EQ(run.Get("erase_order"), "");
        EXPECT_FALSE(HasMessage(run.messages, "TX: fla"));
        // Cancel asks the question of a page that is not running.
        EXPECT_NE(run.Get("boxes").find(c.page == std::string("master") ? LoadString53()
                                                                         : "Are you sure you want to quit! "),
                  std::string::npos);
    }
}
