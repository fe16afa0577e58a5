// The station runs lanes of real wizard processes against real instruments
// on pseudo-terminals (qylsim-pty), with a sped-up clock and private
// settings, records and object names per test.
#include "ChildProcess.h"

#include "station/DemoInstruments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/LaneState.h"
#include "tests/station/StationTestProcesses.h"
#include "station/StationFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The lane wizard on `port`, found by its command line.
pid_t LaneOn(const std::string& port)
{
    DIR* proc = opendir("/proc");
    pid_t lane = -1;
    while (dirent* d = proc ? readdir(proc) : nullptr) {
        std::string cmd = ReadFile("/proc/" + std::string(d->d_name) + "/cmdline");
        if (cmd.find(std::string("--lane") + '\0') != std::string::npos &&
            cmd.find(std::string(1, '\0') + port + '\0') != std::string::npos)
            lane = static_cast<pid_t>(std::atoi(d->d_name));
    }
    if (proc)
        closedir(proc);
    return lane;
}

// What the wizard carries, as the demo instruments take it: the arguments
// that make an instrument report those versions after an upgrade.
std::vector<std::string> UpgradedVersions()
{
    std::string master, slave;
    if (!CDemoInstruments::CarriedVersions(fs::path(STATION_EXE).parent_path() / "VorlaneFyx", master, slave))
        return {};
    return {"--upgrade-master", master, "--upgrade-slave", slave};
}

class StationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/station-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        static int counter = 0;
        ns = "station-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        env = {"VORLANE_SPEEDUP=20", "VORLANE_IPC_NAMESPACE=" + ns, "XDG_CONFIG_HOME=" + dir + "/config",
               "XDG_STATE_HOME=" + dir + "/state", "DISPLAY=", "WAYLAND_DISPLAY="};
    }
    void TearDown() override
    {
        instruments.clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // An instrument on a pty of its own; its path.
    std::string Instrument(const std::vector<std::string>& extra = {})
    {
        static const std::vector<std::string> versions = UpgradedVersions();
        EXPECT_EQ(versions.size(), 4u) << "the wizard's --version names its version table";
        // The instrument reports the new version once the whole image came in.
        std::vector<std::string> args = {STATION_QYLSIM_PTY, "--auto-power-cycle"};
        args.insert(args.end(), versions.begin(), versions.end());
        args.insert(args.end(), extra.begin(), extra.end());
        auto child = std::make_unique<CChildProcess>();
        SChildOptions options;
        options.bInputFromNull = true;
        EXPECT_TRUE(child->Spawn(args, env, options));
        std::string path = child->ReadLine(5000ms);
        instruments.push_back(std::move(child));
        return path;
    }
    std::vector<std::string> Records() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir + "/records"))
            if (e.path().extension() == ".json")
                out.push_back(ReadFile(e.path()));
        return out;
    }

    std::string dir;
    std::string ns;
    std::vector<std::string> env;
    std::vector<std::unique_ptr<CChildProcess>> instruments;
};

TEST_F(StationRun, FourLaneDemoPassesUnattendedAndLeavesNothingRunning)
{
    CChildProcess station;
    SChildOptions options;
    options.bInputFromNull = true;
    ASSERT_TRUE(station.Spawn({STATION_EXE, "--demo", "4", "--unattended", "--record", dir + "/records"}, env,
                              options));
    std::string out;
    int status = station.RunToEnd(out, 120s);
    ASSERT_EQ(status, 0) << out << station.Errors();
    EXPECT_NE(out.find("Total: 4 passed, 0 failed, 0 running; yield 100 %"), std::string::npos) << out;
    EXPECT_EQ(out.find("\033"), std::string::npos) << "plain lines when stdout is no terminal";
    for (const char* row : {" 1  /dev/pts/", " 4  /dev/pts/"})
        EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
    std::vector<std::string> records = Records();
    ASSERT_EQ(records.size(), 4u) << out;
    for (const std::string& r : records) {
        nlohmann::json j = nlohmann::json::parse(r);
        EXPECT_EQ(j["result"]["outcome"], "upgraded");
        EXPECT_EQ(j["front_end"], "terminal");
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ProcessesWith("VORLANE_IPC_NAMESPACE=" + ns).empty()) << "no orphan wizard or instrument";
}

// On the terminal the operator answers a lane's questions: each is shown
// with the answers its lane offers, and the reply typed goes back to it.
TEST_F(StationRun, TheOperatorAnswersALanesQuestionsOnTheTerminal)
{
    CChildProcess station;
    SChildOptions options;
    options.bOnTerminal = true;
    ASSERT_TRUE(station.Spawn({STATION_EXE, "--headless", "--demo", "1", "--master", "--record", dir + "/records"},
                              env, options));
    size_t seen = 0;
    int asked = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (station.Wait(0ms) < 0 && std::chrono::steady_clock::now() < deadline) {
        station.ReadSome(100ms);
        const std::string& out = station.Output();
        const size_t at = out.find("asks:", seen);
        // The question is whole once its prompt ("... [default Yes]: ") ends it.
        if (at == std::string::npos || out.find("]: ", at) == std::string::npos)
            continue;
        seen = out.find("]: ", at) + 3;
        const std::string question = out.substr(at, seen - at);
        if (++asked == 1) {
            // The welcome box: its answers as the lane offers them; the
            // first answer's reply typed.
            EXPECT_NE(question.find("Do you want to Continue?"), std::string::npos) << question;
            EXPECT_NE(question.find("  1) Yes [default]"), std::string::npos) << question;
            EXPECT_NE(question.find("  2) No"), std::string::npos) << question;
            station.Type("1\n");
        } else {
            station.Type("\n");  // the default
        }
    }
    std::string rest;
    ASSERT_EQ(station.RunToEnd(rest, 30s), 0) << station.Output() << station.Errors();
    EXPECT_GE(asked, 2) << "the welcome box and the power cycle at least\n" << station.Output();
    std::vector<std::string> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(records[0])["result"]["outcome"], "upgraded");
}

// Ctrl+C with nobody to ask ends every lane as Cancel does: each record
// says cancelled, and no wizard or instrument is left.
TEST_F(StationRun, InterruptEndsEveryLaneAsCancelDoes)
{
    CChildProcess station;
    SChildOptions options;
    options.bInputFromNull = true;
    ASSERT_TRUE(station.Spawn({STATION_EXE, "--demo", "2", "--unattended", "--record", dir + "/records"}, env,
                              options));
    for (int i = 0; i < 200 && station.Output().find("master") == std::string::npos; ++i)
        station.ReadSome(50ms);
    ASSERT_NE(station.Output().find("master"), std::string::npos) << station.Output();
    station.Signal(SIGINT);
    std::string out;
    EXPECT_EQ(station.RunToEnd(out, 60s), 5) << out;
    std::vector<std::string> records = Records();
    ASSERT_EQ(records.size(), 2u) << out;
    for (const std::string& r : records)
        EXPECT_EQ(nlohmann::json::parse(r)["result"]["outcome"], "cancelled");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ProcessesWith("VORLANE_IPC_NAMESPACE=" + ns).empty()) << "no orphan wizard or instrument";
}

// Lanes 2 to 4 each meet a fault; lanes 1 and 5 are upgraded all the same.
TEST_F(StationRun, OneLanesFaultDoesNotChangeTheOthersOutcome)
{
    std::vector<std::string> ports = {Instrument(), Instrument({"--faults", "mute=r20+"}), Instrument(),
                                      Instrument({"--faults", "close-after-records=20"}), Instrument()};
    std::vector<std::string> args = {STATION_EXE, "--unattended", "--master", "--record", dir + "/records",
                                     "--lane-logs", dir + "/lanes"};
    for (const std::string& p : ports) {
        ASSERT_EQ(p.rfind("/dev/pts/", 0), 0u) << p;
        args.insert(args.end(), {"--port", p});
    }
    CChildProcess station;
    SChildOptions options;
    options.bInputFromNull = true;
    ASSERT_TRUE(station.Spawn(args, env, options));
    // Lane 3 is killed while its master stream runs.
    pid_t victim = -1;
    for (int i = 0; i < 100 && victim < 0; ++i, std::this_thread::sleep_for(50ms))
        victim = LaneOn(ports[2]);
    ASSERT_GT(victim, 0);
    std::this_thread::sleep_for(3s);
    kill(victim, SIGKILL);
    std::string out;
    int status = station.RunToEnd(out, 120s);
    EXPECT_EQ(status, 1) << out;
    std::string table = out.substr(out.rfind("\n 1  "));
    std::istringstream rows(table);
    std::vector<std::string> lines;
    for (std::string l; std::getline(rows, l);)
        if (!l.empty())
            lines.push_back(l);
    ASSERT_GE(lines.size(), 6u) << out;
    EXPECT_NE(lines[0].find("PASS"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("FAIL"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("FAIL: the wizard was killed (signal 9)"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("FAIL"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("PASS"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("Total: 2 passed, 3 failed"), std::string::npos) << lines[5];
}

// Two lanes on one port: the port guard lets one through and refuses the
// other with its reason.
TEST_F(StationRun, SecondLaneOnAPortInUseIsRefusedWithItsReason)
{
    std::string port = Instrument();
    CChildProcess station;
    SChildOptions options;
    options.bInputFromNull = true;
    ASSERT_TRUE(station.Spawn({STATION_EXE, "--unattended", "--master", "--port", port, "--port", port}, env,
                              options));
    std::string out;
    EXPECT_EQ(station.RunToEnd(out, 120s), 1) << out;
    EXPECT_NE(out.find("Total: 1 passed, 1 failed"), std::string::npos) << out;
    EXPECT_NE(out.find("FAIL: Another wizard is running on the port " + fs::canonical(port).string()),
              std::string::npos)
        << out;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Continuous mode from the station file: one lane, two units in a row. The
// unit that passed stays on the line for a while and is not run again; it
// is taken away, the next is plugged in under the same name and runs. An
// end while the lane waits cuts no unit: exit 0, two units counted.
TEST_F(StationRun, ContinuousLaneRunsTheNextUnitOnceTheOneBeforeIsGone)
{
    const std::string link = dir + "/ttyLANE";
    ASSERT_EQ(Instrument({"--link", link}).rfind("/dev/pts/", 0), 0u);
    const std::string file = dir + "/station.ini";
    std::ofstream(file) << "[Station]\nLanes=" << link << "\nMaster=1\nContinuous=1\nRecordFolder=" << dir
                        << "/records\n";
    CChildProcess station;
    SChildOptions options;
    options.bInputFromNull = true;
    ASSERT_TRUE(station.Spawn({STATION_EXE, "--file", file, "--unattended"}, env, options));
    auto waitFor = [&](const std::string& what, size_t count) {
        for (int i = 0; i < 1200 && Count(station.Output(), what) < count; ++i)
            station.ReadSome(50ms);
        return Count(station.Output(), what) >= count;
    };
    const std::string waiting = "waiting for the next unit (last 123123123 PASS)";
    ASSERT_TRUE(waitFor(waiting, 1)) << station.Output() << station.Errors();
    EXPECT_NE(station.Output().find("QOR40-15 123123123     boot-loader"), std::string::npos)
        << "the unit is shown while it runs\n" << station.Output();
    std::this_thread::sleep_for(2s);  // 40 s on the lane's clock, many identity queries
    station.ReadSome(10ms);
    EXPECT_EQ(Count(station.Output(), "boot-loader"), 1u) << "the same unit is not run twice\n" << station.Output();
    instruments.back()->Signal(SIGTERM);
    instruments.back()->Wait(5000ms);
    ASSERT_EQ(Instrument({"--link", link}).rfind("/dev/pts/", 0), 0u);
    ASSERT_TRUE(waitFor(waiting, 2)) << station.Output() << station.Errors();
    station.Signal(SIGINT);
    std::string out;
    EXPECT_EQ(station.RunToEnd(out, 60s), 0) << out;
    EXPECT_NE(out.find("Total: 2 passed, 0 failed, 0 running; yield 100 %"), std::string::npos) << out;
    std::vector<std::string> records = Records();
    ASSERT_EQ(records.size(), 2u) << out;
    for (const std::string& r : records)
        EXPECT_EQ(nlohmann::json::parse(r)["result"]["outcome"], "upgraded");
    // Lanes share the day's log: every line names the lane's port.
    size_t lines = 0;
    for (const auto& e : fs::directory_iterator(dir + "/state/Tarvell/VorlaneFyx"))
        if (e.path().filename().string().find("_Log_") != std::string::npos) {
            std::istringstream log(ReadFile(e.path()));
            for (std::string l; std::getline(log, l);) {
                if (l.empty() || l == "\r")
                    continue;
                ++lines;
                EXPECT_NE(l.find(", : [" + link + "] "), std::string::npos) << l;
            }
        }
    EXPECT_GT(lines, 100u);
    instruments.clear();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ProcessesWith("VORLANE_IPC_NAMESPACE=" + ns).empty()) << "no orphan wizard or instrument";
}

TEST(StationFile, LanesChoiceAndErrors)
{
    char tmpl[] = "/tmp/station-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/station.ini";
    struct {
        const char* text;
        bool ok;
        const char* error;
    } rows[] = {
        {"[Station]\nLanes=/dev/ttyUSB0, /dev/ttyUSB1\nMaster=1\nSlave=1,3-5\nRecordFolder=/srv/r\n", true, ""},
        {"[Station]\nLanes=auto\nProgram=VorlaneQor\n", true, ""},
        {"[Other]\nLanes=/dev/ttyUSB0\n", false, "no [Station] section"},
        {"[Station]\nMaster=maybe\n", false, "Master=maybe: give 1 or 0"},
        {"[Station]\nProgram=rm\n", false, "Program=rm: give VorlaneFyx or VorlaneQor"},
        {"[Station]\nSlave=0\n", false, "Slave=0: channel 0 is outside 1 to 31"},
        {"[Station]\nSlave=1, 3\n", false, "Slave=1, 3: \" 3\" is not a channel"},
        {"[Station]\nLocked=maybe\n", false, "Locked=maybe: give 1 or 0"},
    };
    for (const auto& row : rows) {
        std::ofstream(path) << row.text;
        CStationFile file;
        std::string error;
        EXPECT_EQ(file.Load(path, error), row.ok) << row.text << error;
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
    CStationFile file;
    std::string error;
    std::ofstream(path) << rows[0].text;
    ASSERT_TRUE(file.Load(path, error));
    EXPECT_EQ(file.lanes, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_TRUE(file.bMaster);
    EXPECT_EQ(file.strSlave, "1,3-5");
    EXPECT_FALSE(file.bLocked) << "unlocked unless the file says so";
    std::ofstream(path) << "[Station]\nLanes=/dev/ttyUSB0\nLocked=1\n";
    ASSERT_TRUE(file.Load(path, error));
    EXPECT_TRUE(file.bLocked);
    EXPECT_EQ(CStationFile::SplitLanes("auto,/dev/x", {"/dev/a", "/dev/b"}),
              (std::vector<std::string>{"/dev/a", "/dev/b", "/dev/x"}));
    fs::remove_all(tmpl);
}

// A lane's stream read into its row: a stream cut off is a failure naming it.
TEST(LaneState, StreamWithoutItsEndIsAFailure)
{
    CLaneState killed("/dev/pts/9");
    killed.Apply(R"({"event":"step","step":"master","channel":null,"state":"begun"})");
    killed.Apply(R"({"event":"progress","step":"master","done":5,"total":99,"percent":5,"estimate_s":12})");
    EXPECT_EQ(killed.Percent(), 5);
    EXPECT_EQ(killed.EstimateSeconds(), 12);
    killed.Ended(128 + SIGKILL);
    EXPECT_EQ(killed.Result(), CLaneState::EResult::Fail);
    EXPECT_NE(killed.Cause().find("killed (signal 9) during master"), std::string::npos) << killed.Cause();

    CLaneState lying("/dev/pts/8");
    lying.Apply(R"({"event":"end","outcome":"upgraded","exit_code":0,"text":"ok","record":null})");
    EXPECT_EQ(lying.Result(), CLaneState::EResult::Pass);
    lying.Ended(4);  // the exit status disagrees: no PASS
    EXPECT_EQ(lying.Result(), CLaneState::EResult::Fail);

    // Continuous: the unit is known from its identity on; ended units are
    // counted; an end while waiting is no unit.
    CLaneState lane("/dev/pts/6");
    lane.Apply(R"({"event":"instrument","identity":"K, QOR40-15, 42, 1.08-1.02","maker":"K","model":"QOR40-15","serial":"42","master_before":1.08,"slave_before":1.02})");
    EXPECT_EQ(lane.Model(), "QOR40-15");
    EXPECT_EQ(lane.Serial(), "42");
    lane.Apply(R"({"event":"end","outcome":"verify-failed","exit_code":7,"text":"not verified","record":null})");
    lane.Ended(7);
    lane.NextUnit();
    EXPECT_EQ(lane.Result(), CLaneState::EResult::Running);
    EXPECT_EQ(lane.Serial(), "");
    EXPECT_EQ(lane.LastUnit(), "42 FAIL: not verified");
    lane.Apply(R"({"event":"unit","state":"waiting","after":"42"})");
    EXPECT_TRUE(lane.Waiting());
    lane.Apply(R"({"event":"unit","state":"present","serial":"43"})");
    lane.Apply(R"({"event":"end","outcome":"upgraded","exit_code":0,"text":"ok","record":null})");
    lane.Ended(0);
    lane.NextUnit();
    lane.Apply(R"({"event":"unit","state":"waiting","after":"43"})");
    lane.Ended(128 + SIGKILL);
    EXPECT_EQ(lane.Result(), CLaneState::EResult::NoUnit);
    EXPECT_EQ(lane.UnitsPassed(), 1);
    EXPECT_EQ(lane.UnitsFailed(), 1);

    CLaneState asking("/dev/pts/7");
    EXPECT_FALSE(asking.Apply("not json"));
    asking.Apply(R"({"event":"ask","prompt":"Answer 1-1 [default OK]: ","text":"Turn the power off"})");
    EXPECT_TRUE(asking.Asking());
    EXPECT_EQ(asking.AskText(), "Turn the power off");
}

// A channel list that every lane would refuse is refused once, with the
// reason, before any lane starts.
TEST_F(StationRun, AChannelListNoLaneWouldTakeIsRefused)
{
    CChildProcess station;
    ASSERT_TRUE(station.Spawn({STATION_EXE, "--headless", "--port", "/dev/null", "--slave", "5-2"}, env));
    std::string out;
    EXPECT_EQ(station.RunToEnd(out, 20s), 2) << out;
    EXPECT_NE(station.Errors().find("--slave 5-2: the range 5-2 runs backwards"), std::string::npos)
        << station.Errors();
    EXPECT_EQ(out.find("/dev/null"), std::string::npos) << "no lane was shown: " << out;
}

// The lanes' logs are refused in a folder another user could steer, as the
// wizard's own logs are, before any lane starts.
TEST_F(StationRun, ALaneLogFolderOthersCouldChangeIsRefused)
{
    const std::string open = dir + "/open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);  // 0777 without the sticky bit
    CChildProcess station;
    ASSERT_TRUE(station.Spawn({STATION_EXE, "--headless", "--port", "/dev/null", "--master", "--lane-logs", open + "/logs"},
                              env));
    std::string out;
    EXPECT_EQ(station.RunToEnd(out, 20s), 2) << out;
    EXPECT_NE(station.Errors().find("the lanes' log folder"), std::string::npos) << station.Errors();
    EXPECT_FALSE(fs::exists(open + "/logs"));
}

}  // namespace
