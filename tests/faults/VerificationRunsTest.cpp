// An upgrade counts only when the instrument reports the new version: each
// wizard program run in the terminal against the simulator (QylSim in demo
// mode, qylsim-pty through the COM driver) with and without its
// stale-version fault, and against an independent instrument on a
// pseudo-terminal that takes the whole image and then reports the version
// it was given or its old one. Each row: the exit status, a line of the
// summary (or the result), a line of the log.
#include "ChildProcess.h"
#include "PtyInstrument.h"

#include "platform/Format.h"
#include "WizardRunWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

enum EInstrument { SIMULATOR_DEMO, SIMULATOR_PTY, INDEPENDENT_PTY };

struct SVerifyRow {
    const char* name;
    bool qor;                  // VorlaneQor, else VorlaneFyx
    EInstrument instrument;
    std::vector<std::string> choice;  // --master, --slave CH
    const char* after;         // simulator: its faults; independent: the master version after ("" the old one)
    int status;                // 0 upgraded, 7 not verified
    const char* out;           // in the terminal's output (summary or result)
    const char* logged;        // in the run's log
    // Independent instrument: what it runs before, and its model.
    const char* before = "1.08";
    const char* model = "QOR40-15";
};

const char kNotRunningFyx[] =
    "The master answers with version 1.08 after the upgrade, not 2.03: the new firmware is not running.";
const char kNotRunningQor[] =
    "The master answers with version 1.08 after the upgrade, not 1.20: the new firmware is not running.";

const SVerifyRow kRows[] = {
    // The master: verified, or the new firmware is not running.
    {"fyx_sim_master_new", false, SIMULATOR_DEMO, {"--master"}, "", 0,
     "Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)",
     "Master upgrade verified: the master reports v2.03"},
    {"fyx_sim_master_stale", false, SIMULATOR_DEMO, {"--master"}, "stale-version=master", 7, kNotRunningFyx,
     kNotRunningFyx},
    {"qor_sim_master_new", true, SIMULATOR_DEMO, {"--master"}, "", 0,
     "Qor Master Application Upgraded from v1.08 to v1.20 (the master reports v1.20)",
     "Master upgrade verified: the master reports v1.20"},
    {"qor_sim_master_stale", true, SIMULATOR_DEMO, {"--master"}, "stale-version", 7, kNotRunningQor, kNotRunningQor},
    {"fyx_pty_sim_master_new", false, SIMULATOR_PTY, {"--master"}, "", 0,
     "Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)",
     "Master upgrade verified: the master reports v2.03"},
    {"fyx_pty_sim_master_stale", false, SIMULATOR_PTY, {"--master"}, "stale-version=master", 7, kNotRunningFyx,
     kNotRunningFyx},
    // A stale master stops the run before any slave channel is touched.
    {"fyx_sim_master_stale_with_slave", false, SIMULATOR_DEMO, {"--master", "--slave", "1"}, "stale-version=master", 7,
     kNotRunningFyx, "Master application answers after the upgrade: version 1.08"},
    // Slave channels are sent, never verified; the identity's slave field
    // (CH 01's in the simulator) is shown beside the carried version.
    {"fyx_sim_ch01_new", false, SIMULATOR_DEMO, {"--slave", "1"}, "", 0,
     "The master now reports slave v2.00 (carried v2.00)",
     "CH01 answers the version query after its stream: \"PN:7049915-03 VER:1.00 \" (its flash monitor"},
    {"fyx_sim_ch01_stale", false, SIMULATOR_DEMO, {"--slave", "1"}, "stale-version=1", 0,
     "The master now reports slave v1.02 (carried v2.00)",
     "After the last channel the master reports slave version 1.02"},
    {"fyx_sim_ch05_stale", false, SIMULATOR_DEMO, {"--slave", "1,5"}, "stale-version=5", 0,
     "Sent, every record acknowledged, not verified: 01, 05",
     "After the last channel the master reports slave version 2.00"},
    {"qor_sim_ch02", true, SIMULATOR_DEMO, {"--slave", "2"}, "", 0, "The master now reports slave v1.02 (carried v1.10)",
     "CH02 answers the version query after its stream"},
    // The independent instrument: no word after the end record (a note),
    // then the version after its boot decides.
    {"fyx_pty_double_master_new", false, INDEPENDENT_PTY, {"--master"}, "2.03", 0,
     "Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)",
     "Note: the flash monitor said nothing within 5000 ms after the end record"},
    {"fyx_pty_double_master_old", false, INDEPENDENT_PTY, {"--master"}, "", 7, kNotRunningFyx, kNotRunningFyx},
    {"qor_pty_double_master_old", true, INDEPENDENT_PTY, {"--master"}, "", 7, kNotRunningQor, kNotRunningQor},
    {"qor_pty_double_master_new", true, INDEPENDENT_PTY, {"--master"}, "1.20", 0,
     "Qor Master Application Upgraded from v1.08 to v1.20 (the master reports v1.20)",
     "Master upgrade verified: the master reports v1.20"},
    {"fyx_pty_double_ch05", false, INDEPENDENT_PTY, {"--slave", "5"}, "", 0,
     "Sent, every record acknowledged, not verified: 05",
     "CH05 answers the version query after its stream: \"PN:7049915-03 VER:1.00\""},
    // Said before anything is written, and --yes goes on.
    {"fyx_pty_double_same_version", false, INDEPENDENT_PTY, {"--master"}, "2.03", 0,
     "Master: the instrument already runs v2.03.",
     "Asked before the upgrade: Master: the instrument already runs v2.03. Answer: upgrade anyway", "2.03"},
    {"qor_pty_double_drav_model", true, INDEPENDENT_PTY, {"--master"}, "1.20", 0,
     "\"DRV20-30\", which is",
     "Asked before the upgrade: The instrument reports the model \"DRV20-30\", which is not a Qor model",
     "1.08", "DRV20-30"},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const SVerifyRow& row, std::ostream* os) { *os << row.name; }

class VerificationRuns : public ::testing::TestWithParam<SVerifyRow> {
protected:
    void SetUp() override
    {
#if !defined(FAULTS_WIZARD_FYX) || !defined(FAULTS_WIZARD_QOR) || !defined(QYLSIM_PTY_PATH)
        GTEST_SKIP() << "the wizard programs are built with the windowed programs only";
#endif
        m_world = std::make_unique<CWizardRunWorld>(std::string("verify") + GetParam().name);
        ASSERT_TRUE(m_world->Made());
    }
    std::unique_ptr<CWizardRunWorld> m_world;
};

TEST_P(VerificationRuns, ExitStatusSummaryAndLog)
{
#if defined(FAULTS_WIZARD_FYX) && defined(FAULTS_WIZARD_QOR) && defined(QYLSIM_PTY_PATH)
    const SVerifyRow& row = GetParam();
    std::vector<std::string> env = m_world->Env();
    std::vector<std::string> args = {row.qor ? FAULTS_WIZARD_QOR : FAULTS_WIZARD_FYX, "--headless"};
    CChildProcess simulator;
    CPtyInstrument independent;
    switch (row.instrument) {
    case SIMULATOR_DEMO:
        env.push_back(std::string("VORLANE_SIM_FAULTS=") + row.after);
        args.push_back("--demo");
        break;
    case SIMULATOR_PTY: {
        // The power comes back 5 s (clock) after the line rests at 115200: an
        // operator turns it on after pressing OK, and a loaded machine may take
        // longer than the default second to get from the box to listening.
        std::vector<std::string> sim = {"--quiet-ms", "5000", "--upgrade-master", row.qor ? "1.20" : "2.03",
                                        "--upgrade-slave", row.qor ? "1.10" : "2.00"};
        if (*row.after)
            sim.insert(sim.end(), {"--faults", row.after});
        ASSERT_TRUE(m_world->StartPtyLine(simulator, sim));
        args.insert(args.end(), {"--port", m_world->Link()});
        break;
    }
    case INDEPENDENT_PTY: {
        CPtyInstrument::SOptions options;
        options.strMasterAfter = row.after;
        options.strMasterBefore = row.before;
        options.strModel = row.model;
        ASSERT_TRUE(independent.Start(options));
        args.insert(args.end(), {"--port", independent.SlavePath()});
        break;
    }
    }
    args.insert(args.end(), row.choice.begin(), row.choice.end());
    args.insert(args.end(), {"--unattended", "--yes"});

    CChildProcess wizard;
    ASSERT_TRUE(wizard.Spawn(args, env));
    std::string out;
    const int status = wizard.RunToEnd(out, 200s);
    EXPECT_EQ(status, row.status) << Tail(out) << wizard.Errors();
    EXPECT_NE(out.find(row.out), std::string::npos) << Tail(out);
    EXPECT_NE(out.find(Format("(exit status %d)", row.status)), std::string::npos);
    if (row.status == 7) {
        // No upgrade was counted: the run never reaches its summary, says so
        // in its result, and the window's text tells what to do next.
        EXPECT_NE(out.find(std::string("Result: ") + row.out), std::string::npos) << Tail(out);
        EXPECT_EQ(out.find("=== Flash Download Summary ==="), std::string::npos);
        EXPECT_EQ(out.find("=== Downloading data records... ==="), std::string::npos);
        EXPECT_NE(out.find("Cycle the power to the supply and run the wizard again, choosing Master."),
                  std::string::npos);
    }
    const std::string log = LogNamedIn(out);
    ASSERT_FALSE(log.empty()) << Tail(out);
    EXPECT_NE(log.find(row.logged), std::string::npos) << Tail(log);
    if (row.instrument == INDEPENDENT_PTY && row.choice.front() == "--master") {
        EXPECT_TRUE(independent.Booted());
        EXPECT_GT(independent.MasterRecords(), 20000u) << "the whole image went out";
    }
    if (row.instrument == SIMULATOR_PTY) {
        simulator.Signal(SIGTERM);
        simulator.Wait();
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, VerificationRuns, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<SVerifyRow>& info) { return std::string(info.param.name); });

}  // namespace
