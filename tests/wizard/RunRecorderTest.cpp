// How a run's record judges its end from what the pages did (the window
// run has no exit status to tell it).
#include "wizard/RunRecorder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestTempDir.h"
#include "wizard/UpgradeFacts.h"
#include "wizard/WizardState.h"

namespace {

using json = nlohmann::ordered_json;

// What the pages did, as "step[:channel]=result"; "asked:m" / "asked:s1,3"
// notes the versions page's choice (master, slave channels); "not-running":
// the master answered after its download with another version.
struct SJudgeRow {
    // Becomes the test's name through the generator at the end of the table's instantiation, so it
    // must differ from row to row and hold just letters, digits and underscores, as GoogleTest
    // requires.
    const char* name;
    // Played in order. An entry without '=' begins a step and leaves it open, which is how a row
    // models a run that ends in the middle of a step.
    std::vector<std::string> events;
    const char* outcome;
    // nullptr expects a JSON null in the record, so an outcome without a guilty step still has its
    // field checked.
    const char* failedStep;
};

// The rows set what was asked against what finished. With channels 1 and 3 asked and only slave:1
// done, the run is "not-upgraded", even though no step failed.
const SJudgeRow kJudgeRows[] = {
    {"everything_asked_done", {"identify=done", "asked:m,s1,3", "boot-loader=done", "master=done", "slave:1=done",
                               "slave:3=done"}, "upgraded", nullptr},
    {"nothing_asked", {"identify=done", "asked:"}, "nothing-asked", nullptr},
    {"one_channel_short", {"identify=done", "asked:s1,3", "slave:1=done"}, "not-upgraded", nullptr},
    {"slave_asked_without_a_channel", {"identify=done", "asked:s"}, "not-upgraded", nullptr},
    {"no_answer", {"identify=no-answer"}, "no-answer", "identify"},
    {"line_lost_on_a_channel", {"identify=done", "asked:s5", "slave-monitor:5=done", "slave:5=link-lost"},
     "link-lost", "slave"},
    {"image_missing", {"identify=done", "asked:m", "boot-loader=done", "master=failed"}, "failed", "master"},
    {"cancelled_while_streaming", {"identify=done", "asked:m", "boot-loader=done", "master"}, "cancelled", "master"},
    {"closed_before_the_choice", {"identify=done"}, "cancelled", nullptr},
    // Every record went out, but the master reports its old version.
    {"master_not_running_the_new_version", {"identify=done", "asked:m", "boot-loader=done", "not-running",
                                            "master=failed"}, "verify-failed", "master"},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const SJudgeRow& row, std::ostream* os) { *os << row.name; }

class RunJudgement : public ::testing::TestWithParam<SJudgeRow> {
protected:
    void SetUp() override { ResetWizardState(); }
    void TearDown() override
    {
        ResetWizardState();
        // The recorder outlives the test, while its folder lay under a directory object local to
        // the test body, so the path is dropped here.
        RunRecorder().SetFolder(std::string());
        RunRecorder().SetReporter(nullptr);
    }
};

TEST_P(RunJudgement, OutcomeAndFailedStep)
{
    CTestTempDir dir("recorder");
    CRunRecorder& r = RunRecorder();
    r.SetFolder(dir / "state");
    r.Begin();
    for (const std::string& e : GetParam().events) {
        if (e == "not-running") {
            // This entry begins no step. It sets the global facts that the judgement reads, which
            // turns the following "master=failed" from "failed" into "verify-failed".
            g_UpgradeFacts.bMasterAnswered = g_UpgradeFacts.bMasterNotRunning = true;
            g_UpgradeFacts.fMasterAfter = 1.08f;
            continue;
        }
        if (e.rfind("asked:", 0) == 0) {
            const std::string what = e.substr(6);
            unsigned char channels[31] = {};
            // For "asked:m,s1,3" the rest is "m,s1,3", 's' is found at 2 and the list read is
            // "1,3", which sets channels[0] and channels[2].
            const size_t s = what.find('s');
            if (s != std::string::npos) {
                std::istringstream list(what.substr(s + 1));
                // "asked:s" leaves an empty list, so the slave counts as asked while the channels
                // stay zero.
                for (std::string c; std::getline(list, c, ',');)
                    if (!c.empty())
                        channels[std::stoi(c) - 1] = 1;
            }
            r.NoteAsked(what.find('m') != std::string::npos, s != std::string::npos, channels, 31, 2.03f, 2.0f);
            continue;
        }
        // A missing sign gives npos, the largest value, so the smaller position ends the step
        // name. "slave:1=done" has them at 7 and 5 and yields "slave"; plain "master" has neither
        // and is taken whole.
        const size_t eq = e.find('='), colon = e.find(':');
        const std::string step = e.substr(0, std::min(eq, colon));
        // stoi stops at the first character that is no digit, so "1=done" reads as 1. Steps
        // without a channel pass 0.
        const int channel = colon != std::string::npos ? std::stoi(e.substr(colon + 1)) : 0;
        r.BeginStep(step, channel);
        if (eq != std::string::npos)
            r.EndStep(e.substr(eq + 1), "why");
    }
    // The status is 0 for each row, so the differing outcomes can come only from the events played
    // above.
    const std::string path = r.End(0);
    ASSERT_FALSE(path.empty());
    std::ifstream in(path);
    json record = json::parse(in);
    EXPECT_EQ(record["result"]["outcome"], GetParam().outcome);
    EXPECT_EQ(record["result"]["failed_step"], GetParam().failedStep ? json(GetParam().failedStep) : json(nullptr));
    EXPECT_EQ(record["front_end"], "window");
    // Nothing is left running once the run ended.
    for (const json& s : record["steps"])
        EXPECT_NE(s["result"], "running") << s.dump();
}

INSTANTIATE_TEST_SUITE_P(Table, RunJudgement, ::testing::ValuesIn(kJudgeRows),
                         [](const ::testing::TestParamInfo<SJudgeRow>& info) { return std::string(info.param.name); });

}  // namespace
