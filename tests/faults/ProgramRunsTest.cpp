// The wizard program itself, run in the terminal (headless, unattended),
// against a simulator told to misbehave: its exit status and its closing
// result. In demo mode the simulator it starts takes the faults from the
// environment it inherits; on a serial line it is qylsim-pty --faults.
#include "ChildProcess.h"

#include "WizardRunWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct SRunRow {
    const char* name;
    const char* faults;  // VORLANE_SIM_FAULTS of the run, or qylsim-pty --faults
    bool serialLine;     // on qylsim-pty through the COM driver, not demo mode
    std::vector<std::string> args;
    int status;          // 0 everything upgraded, 3 no answer, 4 communication lost
    bool lineGone = false;  // the line goes away: the result and the log name it
    const char* logged = nullptr;  // the cause as the run's log names it
    // Serial line: the different record lines the instrument must have got
    // by the end (0: not looked at), as qylsim-pty counts them.
    unsigned reached = 0;
};

// The slave image's record lines (CH 01).
constexpr unsigned kSlaveRecords = 1545;
// A burst of line noise that holds a "+".
#define NOISE_WITH_PLUS "\\x9a\\xc3+\\x07\\xe1\\r\\n"


const SRunRow kRunRows[] = {
    {"demo_clean", "", false, {"--demo", "--slave", "1", "--unattended", "--yes"}, 0},
    {"demo_dropped_record_reply", "drop=r3", false, {"--demo", "--slave", "1", "--unattended", "--yes"}, 0},
    {"demo_silent_mid_stream", "stop-after-records=10", false, {"--demo", "--slave", "1", "--unattended", "--yes"}, 4},
    {"demo_flash_monitor_unanswered", "drop=~em>", false, {"--demo", "--master", "--unattended", "--yes"}, 4},
    // The identity reply later than the test page waits: no instrument.
    {"demo_identity_late", "delay=1/25000", false, {"--demo", "--master", "--unattended", "--yes"}, 3},
    {"line_unplugged_mid_stream", "close-after-records=10", true, {"--slave", "1", "--unattended", "--yes"}, 4, true},
    {"line_unplugged_mid_master_stream", "close-after-records=10", true, {"--master", "--unattended", "--yes"}, 4, true},
    // The instrument takes and says nothing more from a master record on:
    // every line goes out, nothing is heard after the end record (a note),
    // and the master never answers after its boot: no upgrade.
    {"demo_master_silent_mid_stream", "stop-after-records=10", false, {"--demo", "--master", "--unattended", "--yes"}, 4, false,
     "Time-out: OP_IDENTIFY (identity query)"},
    {"line_master_silent_mid_stream", "stop-after-records=50", true, {"--master", "--unattended", "--yes"}, 4, false,
     "Note: the flash monitor said nothing within 5000 ms after the end record"},
    // Only a download that went out whole (and, for a slave, was answered
    // line by line) counts: a stray "*" mid-stream is no end, noise is no
    // answer, and an instrument that went mute is no download.
    {"demo_stray_star_mid_stream", "inject=r20/x*", false, {"--demo", "--slave", "1", "--unattended", "--yes"}, 0},
    {"demo_noise_from_record_on", "noise=r20+", false, {"--demo", "--slave", "1", "--unattended", "--yes"}, 4, false,
     "Time-out: OP_SEND_RECORDS (record stream)"},
    {"line_master_mute_mid_stream", "mute=r5000+", true, {"--master", "--unattended", "--yes"}, 4, false,
     "Time-out: OP_SEND_RECORDS (record stream)"},
    {"demo_master_mute_mid_stream", "mute=r50+", false, {"--demo", "--master", "--unattended", "--yes"}, 4, false,
     "Time-out: OP_SEND_RECORDS (record stream)"},
    // Noise in answer to the identity query: no instrument, as silence.
    {"demo_identity_noise", "drop=1,inject=1/\\xB7-\\x9C\\x01-\\xFE\\r\\n", false,
     {"--demo", "--master", "--unattended", "--yes"}, 3, false, "Time-out: OP_IDENTIFY (identity query)"},
    // A NUL before every reply (the boot prompt among them) hides nothing.
    {"demo_nul_before_every_reply", "nul=1+", false, {"--demo", "--master", "--slave", "1", "--unattended", "--yes"}, 0},
    {"line_nul_before_every_reply", "nul=1+", true, {"--master", "--slave", "1", "--unattended", "--yes"}, 0},
    // A record is passed only by a "+" alone: noise holding one is no
    // answer. The line dead from record 500, noise every 40 ms: no upgrade.
    {"line_dead_with_noise_holding_plus", "stop-after-records=500,chatter=r500/40/" NOISE_WITH_PLUS, true,
     {"--slave", "1", "--unattended", "--yes"}, 4, false, "Time-out: OP_SEND_RECORDS (record stream)"},
    {"demo_dead_with_noise_holding_plus", "stop-after-records=20,chatter=r20/40/" NOISE_WITH_PLUS, false,
     {"--demo", "--slave", "1", "--unattended", "--yes"}, 4, false, "Time-out: OP_SEND_RECORDS (record stream)"},
    // One record line lost on its way and answered by noise holding a "+":
    // the line goes again, and the instrument ends up with every record.
    {"line_record_swallowed_noise_holding_plus", "swallow=r300/" NOISE_WITH_PLUS, true,
     {"--slave", "1", "--unattended", "--yes"}, 0, false, nullptr, kSlaveRecords},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const SRunRow& row, std::ostream* os) { *os << row.name; }

class ProgramRuns : public ::testing::TestWithParam<SRunRow> {
protected:
    void SetUp() override
    {
#if !defined(FAULTS_WIZARD_FYX) || !defined(QYLSIM_PTY_PATH)
        GTEST_SKIP() << "the wizard program is built with the windowed programs only";
#endif
        m_world = std::make_unique<CWizardRunWorld>(std::string("runs") + GetParam().name);
        ASSERT_TRUE(m_world->Made());
    }
    void TearDown() override
    {
        // A simulator left behind would outlive the test.
        if (m_world) {
            EXPECT_FALSE(m_world->CloseLeftover()) << "the wizard closes the simulator it started, also after a failure";
        }
    }
    std::unique_ptr<CWizardRunWorld> m_world;
};

TEST_P(ProgramRuns, ExitStatusAndResult)
{
#if defined(FAULTS_WIZARD_FYX) && defined(QYLSIM_PTY_PATH)
    const SRunRow& row = GetParam();
    std::vector<std::string> env = m_world->Env();
    std::vector<std::string> args = {FAULTS_WIZARD_FYX, "--headless"};
    CChildProcess line;
    const std::string link = m_world->Link();
    if (row.serialLine) {
        ASSERT_TRUE(m_world->StartPtyLine(line, {"--faults", row.faults, "--upgrade-master", "2.03", "--upgrade-slave", "2.00"}));
        args.insert(args.end(), {"--port", link});
    } else {
        env.push_back(std::string("VORLANE_SIM_FAULTS=") + row.faults);
    }
    args.insert(args.end(), row.args.begin(), row.args.end());

    CChildProcess wizard;
    ASSERT_TRUE(wizard.Spawn(args, env));
    std::string out;
    const int status = wizard.RunToEnd(out, 150s);
    EXPECT_EQ(status, row.status) << Tail(out) << wizard.Errors();
    // A master alone is upgraded; slave channels are sent, never verified.
    const bool slave = std::find(row.args.begin(), row.args.end(), "--slave") != row.args.end();
    const bool upgraded =
        out.find(slave ? "with every record acknowledged, not verified (a channel's version cannot be read back). (exit status 0)"
                       : "Result: Everything asked was upgraded. (exit status 0)") != std::string::npos;
    EXPECT_EQ(upgraded, row.status == 0);
    if (row.status == 3) {
        EXPECT_NE(out.find("Unable to communicate with"), std::string::npos);
        EXPECT_EQ(out.find("=== Firmware Versions ==="), std::string::npos) << "the run ends on the test page";
    }
    if (row.status == 4) {
        EXPECT_NE(out.find("Serial communications lost."), std::string::npos);
        EXPECT_EQ(out.find("=== Flash Download Summary ==="), std::string::npos) << "the finish page is never reached";
    }
    if (row.lineGone) {
        const std::string cause = "COM1 (" + link + ") went away: the device hung up";
        EXPECT_NE(out.find("Result: Serial communications lost during the download: " + cause + ". (exit status 4)"),
                  std::string::npos)
            << out.substr(out.size() > 1500 ? out.size() - 1500 : 0);
        const std::string log = LogNamedIn(out);
        EXPECT_NE(log.find(", : Serial line lost: " + cause + "\r\n"), std::string::npos) << log.size();
    }
    if (row.logged) {
        const std::string log = LogNamedIn(out);
        EXPECT_NE(log.find(row.logged), std::string::npos) << Tail(log);
    }
    if (row.serialLine) {
        line.Signal(SIGTERM);
        line.Wait();
    }
    if (row.reached) {
        unsigned taken = 0, different = 0;
        const std::string said = line.Errors();
        const size_t at = said.find("qylsim-pty: ");
        ASSERT_NE(at, std::string::npos) << said;
        ASSERT_EQ(std::sscanf(said.c_str() + at, "qylsim-pty: %u record lines taken, %u different", &taken, &different), 2)
            << said;
        EXPECT_EQ(different, row.reached) << "a record the instrument never got was passed";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramRuns, ::testing::ValuesIn(kRunRows),
                         [](const ::testing::TestParamInfo<SRunRow>& info) { return std::string(info.param.name); });

}  // namespace
