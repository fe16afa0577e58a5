// Every run of the wizard program leaves a record that validates against
// the schema in the tree and says what happened; the progress stream parses
// line by line and ends with the exit code. Runs in the terminal against the
// simulator (demo mode) or qylsim-pty on a serial line.
#include "ChildProcess.h"
#include "LeftoverSimulator.h"
#include "WizardRunWorld.h"

#include "platform/ipc/SimulatorClient.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Parses without exceptions: a bad line becomes a discarded value, fails the check and is still
// added, so the count stays that of the lines. "{}" followed by an empty line gives two entries
// and one failure; empty text gives none.
std::vector<json> JsonLines(const std::string& text)
{
    std::vector<json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        json j = json::parse(line, nullptr, false);
        EXPECT_TRUE(j.is_object()) << "not one JSON object: " << line;
        lines.push_back(j);
    }
    return lines;
}

#if defined(FAULTS_WIZARD_FYX) && defined(QYLSIM_PTY_PATH) && defined(RECORD_VALIDATOR)
// The maintained validator's verdict on `files`; its complaints in `errors`.
bool Validates(const char* schema, const std::vector<std::string>& files, std::string* errors = nullptr)
{
    // All files go to one validator run, so a single bad one makes the whole verdict false.
    std::vector<std::string> args = {"/usr/bin/python3", RECORD_VALIDATOR, schema};
    args.insert(args.end(), files.begin(), files.end());
    CChildProcess check;
    // A validator that cannot be started also counts as false, and `errors` is then left as it
    // was. A test that expects a rejection must therefore first see a good file accepted.
    if (!check.Spawn(args))
        return false;
    std::string out;
    int status = check.RunToEnd(out, 60s);
    if (errors)
        *errors = out + check.Errors();
    return status == 0;
}
#endif

// A wizard run's world, with the history its runs append to.
class RunWorld : public CWizardRunWorld {
public:
    RunWorld() : CWizardRunWorld("records") {}
    std::string StateDir() const { return Dir() + "/state/Tarvell/VorlaneFyx"; }
    std::string History() const { return StateDir() + "/VorlaneFyx_History.jsonl"; }
    std::vector<json> HistoryRecords() const { return JsonLines(ReadText(History())); }
};

// How each kind of run must end, in its exit code, its record and its stream.
struct SRecordRow {
    const char* name;
    const char* faults;       // VORLANE_SIM_FAULTS, or qylsim-pty --faults on a serial line
    bool serialLine;
    std::vector<std::string> args;
    // Only a master run can use this, as the test waits for a progress event before it interrupts.
    bool interrupt;           // Ctrl+C once the master stream runs
    // The exit codes in the table are 0 upgraded, 3 no answer, 4 link lost, 5 cancelled and 7
    // verify failed.
    int status;
    const char* outcome;
    const char* failedStep;   // null: none failed
    // 0 stands for no channel, which the record must show as null.
    int failedChannel;
    std::vector<const char*> stepResults;  // "step[:channel]=result", in order
    // Null leaves the master step's verification unchecked, as for the cancelled run.
    const char* masterVerification = nullptr;  // the master step's, when it streamed
};

// The step lists also fix the order: the master goes first, then the flash monitors of all
// channels asked for, then their streams. A run that ends early lists nothing after the step it
// ended in, so "demo_no_answer" has the identify step alone.
const SRecordRow kRecordRows[] = {
    {"demo_upgraded", "", false, {"--demo", "--master", "--slave", "1,3", "--unattended", "--yes"}, false, 0,
     "upgraded", nullptr, 0,
     {"identify=done", "boot-loader=done", "master=done", "slave-monitor:1=done", "slave-monitor:3=done",
      "slave:1=done", "slave:3=done"},
     "verified"},
    // The master takes every record and then reports its old version.
    {"demo_master_not_verified", "stale-version=master", false, {"--demo", "--master", "--unattended", "--yes"}, false,
     7, "verify-failed", "master", 0, {"identify=done", "boot-loader=done", "master=failed"}, "mismatch"},
    {"demo_cancelled", "", false, {"--demo", "--master", "--unattended", "--yes"}, true, 5, "cancelled", "master", 0,
     {"identify=done", "boot-loader=done", "master=cancelled"}},
    {"demo_no_answer", "delay=1/25000", false, {"--demo", "--master", "--unattended", "--yes"}, false, 3,
     "no-answer", "identify", 0, {"identify=no-answer"}},
    {"line_lost_mid_slave_stream", "close-after-records=10", true, {"--slave", "1", "--unattended", "--yes"}, false,
     4, "link-lost", "slave", 1, {"identify=done", "slave-monitor:1=done", "slave:1=link-lost"}},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const SRecordRow& row, std::ostream* os) { *os << row.name; }

class RunRecords : public ::testing::TestWithParam<SRecordRow> {
protected:
    // The test bodies are compiled under the same three macros, so without one of them the rows
    // show as skipped and do not pass empty.
    void SetUp() override
    {
#if !defined(FAULTS_WIZARD_FYX) || !defined(QYLSIM_PTY_PATH) || !defined(RECORD_VALIDATOR)
        GTEST_SKIP() << "the wizard program is built with the windowed programs only";
#endif
    }
};

// Runs the wizard once for the row, then compares four accounts of that run: the exit status, the
// progress stream, the record in the private folder, and its copies in the history and the drop
// folder. The stream is checked first because its last event gives the record's path.
TEST_P(RunRecords, RecordAndStreamSayWhatHappened)
{
#if defined(FAULTS_WIZARD_FYX) && defined(QYLSIM_PTY_PATH) && defined(RECORD_VALIDATOR)
    const SRecordRow& row = GetParam();
    RunWorld world;
    // Only named here, not created: the wizard makes the folder, and its mode is checked below.
    const std::string drop = world.Dir() + "/drop";
    std::vector<std::string> env = world.Env();
    std::vector<std::string> args = {FAULTS_WIZARD_FYX, "--headless", "--progress", "jsonl", "--record", drop};
    CChildProcess line;
    const std::string link = world.Link();
    if (row.serialLine) {
        ASSERT_TRUE(world.StartPtyLine(line, {"--faults", row.faults}));
        args.insert(args.end(), {"--port", link});
    } else {
        env.push_back(std::string("VORLANE_SIM_FAULTS=") + row.faults);
    }
    args.insert(args.end(), row.args.begin(), row.args.end());

    CChildProcess wizard;
    ASSERT_TRUE(wizard.Spawn(args, env));
    if (row.interrupt) {
        // The first progress event shows that the master stream is under way. An earlier signal
        // would cancel another step and change the expected list. An empty line ends the loop too.
        for (std::string l; (l = wizard.ReadLine(60s)) != "";)
            if (l.find("\"event\":\"progress\"") != std::string::npos)
                break;
        wizard.Signal(SIGINT);
    }
    std::string rest;
    const int status = wizard.RunToEnd(rest, 150s);
    // The whole output is needed, not just `rest`: for an interrupted run the loop above has
    // already read the first lines, "start" among them.
    const std::string stream = wizard.Output();
    ASSERT_EQ(status, row.status) << Tail(stream)
                                  << wizard.Errors();

    // The stream: JSON on every line, from "start" to "end" with the status.
    std::vector<json> events = JsonLines(stream);
    // The first and the last event must be two different ones, and front() and back() need a list
    // that is not empty.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["event"], "start");
    const json& end = events.back();
    ASSERT_EQ(end["event"], "end");
    EXPECT_EQ(end["exit_code"], status);
    EXPECT_EQ(end["outcome"], row.outcome);
    // The unit is told as soon as it answered, long before the end.
    auto identified = std::find_if(events.begin(), events.end(), [](const json& e) { return e["event"] == "instrument"; });
    // Status 3 is the run whose identity query got no answer, so there is no unit to tell of.
    if (row.status != 3) {
        ASSERT_NE(identified, events.end()) << stream;
        EXPECT_EQ((*identified)["model"], "QOR40-15");
        EXPECT_EQ((*identified)["serial"], "123123123");
        // The search stops short of the instrument event. The identify step may come before it, as
        // that step is what gets the answer.
        EXPECT_TRUE(std::none_of(events.begin(), identified, [](const json& e) {
            return e["event"] == "step" && e["step"] != "identify";
        })) << "before any step after the identity";
    } else {
        EXPECT_EQ(identified, events.end()) << "no instrument answered";
    }

    // The record: in the private folder, in the history and in the drop folder.
    ASSERT_TRUE(end["record"].is_string()) << end.dump();
    const std::string path = end["record"];
    json record = json::parse(ReadText(path));
    // The run id ties the file to this stream, so a record of another run cannot pass for it.
    EXPECT_EQ(record["run_id"], events.front()["run_id"]);
    EXPECT_EQ(record["result"]["outcome"], row.outcome);
    EXPECT_EQ(record["result"]["exit_code"], status);
    if (row.failedStep) {
        EXPECT_EQ(record["result"]["failed_step"], row.failedStep);
        EXPECT_EQ(record["result"]["failed_channel"], row.failedChannel ? json(row.failedChannel) : json(nullptr));
    } else {
        EXPECT_TRUE(record["result"]["failed_step"].is_null());
    }
    // Each step is flattened to the table's form: step "slave", channel 1, result "done" becomes
    // "slave:1=done", and a null channel gives "identify=done". Comparing whole lists catches
    // missing, extra and misplaced steps alike.
    std::vector<std::string> steps;
    for (const json& s : record["steps"])
        steps.push_back(s["step"].get<std::string>() +
                        (s["channel"].is_null() ? std::string() : ":" + std::to_string(s["channel"].get<int>())) +
                        "=" + s["result"].get<std::string>());
    EXPECT_EQ(steps, std::vector<std::string>(row.stepResults.begin(), row.stepResults.end()));
    std::vector<json> history = world.HistoryRecords();
    ASSERT_EQ(history.size(), 1u);
    // Equality of ordered_json also covers the order of the keys, so the history line must match
    // the file in that too.
    EXPECT_EQ(history[0], record);
    const std::string copy = drop + "/" + fs::path(path).filename().string();
    EXPECT_EQ(json::parse(ReadText(copy)), record);
    struct stat st;
    ASSERT_EQ(stat(drop.c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be 0700: access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    if (row.serialLine) {
        EXPECT_EQ(record["port"]["com"], "COM1");
        EXPECT_FALSE(record["port"]["simulated"].get<bool>());
        EXPECT_EQ(record["port"]["device"], link);
    } else if (row.status != 3) {
        EXPECT_TRUE(record["port"]["simulated"].get<bool>());
    }
    if (row.status != 3) {
        EXPECT_EQ(record["instrument"]["maker"], "KELDMORE");
        EXPECT_EQ(record["instrument"]["model"], "QOR40-15");
        EXPECT_EQ(record["instrument"]["serial"], "123123123");
    }
    for (const json& s : record["steps"])
        if (s["step"] == "master" && row.masterVerification) {
            // A mismatch is checked the same way: the step and the instrument entry must name the
            // same version, even when it is the old one.
            EXPECT_EQ(s["verification"], row.masterVerification) << s.dump();
            EXPECT_EQ(s["version_after"], record["instrument"]["master_after"]);
        } else if (s["step"] == "slave" && s["result"] == "done") {
            // A channel answers from its flash monitor: sent, never verified.
            EXPECT_EQ(s["verification"], "sent-only") << s.dump();
        }
    // Every image that went out is named by its digest, once.
    for (const json& s : record["steps"])
        if (s.contains("records_sent") && s["records_sent"].get<int>() > 0) {
            // Not every step has "records_sent", and reading a missing key of a const object is
            // undefined, hence contains() first. Streams cut short count too, as long as one
            // record went out.
            ASSERT_TRUE(s["image"].is_object()) << s.dump();
            EXPECT_NE(std::find(record["images_sent"].begin(), record["images_sent"].end(), s["image"]),
                      record["images_sent"].end());
        }

    std::string errors;
    EXPECT_TRUE(Validates(RECORD_SCHEMA, {path, world.History(), copy}, &errors)) << errors;
    const std::string streamFile = world.Dir() + "/stream.jsonl";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // validator opens it.
    std::ofstream(streamFile) << stream;
    EXPECT_TRUE(Validates(PROGRESS_SCHEMA, {streamFile}, &errors)) << errors;
    if (row.serialLine) {
        // The test started this simulator itself, so it also has to end it and collect its exit.
        line.Signal(SIGTERM);
        line.Wait();
    }
#endif
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RunRecords, ::testing::ValuesIn(kRecordRows),
                         [](const ::testing::TestParamInfo<SRecordRow>& info) { return std::string(info.param.name); });

#if defined(FAULTS_WIZARD_FYX) && defined(QYLSIM_PTY_PATH) && defined(RECORD_VALIDATOR)

// The schema is no formality: a record broken in any of these ways fails it.
TEST(RunRecordSchema, RejectsBrokenRecords)
{
    // A real run supplies the record, so each broken copy differs from an accepted one by its
    // single change.
    RunWorld world;
    CChildProcess wizard;
    ASSERT_TRUE(wizard.Spawn({FAULTS_WIZARD_FYX, "--headless", "--demo", "--slave", "1", "--unattended", "--yes"},
                             world.Env()));
    std::string out;
    ASSERT_EQ(wizard.RunToEnd(out, 150s), 0) << out;
    std::vector<json> history = world.HistoryRecords();
    ASSERT_EQ(history.size(), 1u);
    const std::string good = world.Dir() + "/good.json";
    std::ofstream(good) << history[0].dump();
    std::string errors;
    // This must hold first: Validates also returns false when the validator cannot run, and every
    // rejection below would then pass for the wrong reason.
    ASSERT_TRUE(Validates(RECORD_SCHEMA, {good}, &errors)) << errors;

    // Each entry makes one change. Channel 32 is added beside the channel 1 that was asked for, so
    // the value itself is what has to be refused, and the time loses its zone. The digest entry
    // relies on the slave run having sent at least one image.
    const std::vector<std::pair<const char*, std::function<void(json&)>>> breaks = {
        {"no outcome", [](json& r) { r["result"].erase("outcome"); }},
        {"unknown outcome", [](json& r) { r["result"]["outcome"] = "fine"; }},
        {"short digest", [](json& r) { r["images_sent"][0]["sha256"] = "abc"; }},
        {"channel 32", [](json& r) { r["asked"]["channels"].push_back(32); }},
        {"field nobody documents", [](json& r) { r["extra"] = 1; }},
        {"local time", [](json& r) { r["started_at"] = "2026-12-31 18:00:00"; }},
        {"stream step without counts", [](json& r) {
             for (json& s : r["steps"])
                 if (s["step"] == "slave")
                     s.erase("records_sent");
         }},
    };
    for (const auto& [what, mutate] : breaks) {
        // A fresh copy each time keeps the changes from adding up; otherwise the first one would
        // explain all later rejections.
        json broken = history[0];
        mutate(broken);
        const std::string path = world.Dir() + "/broken.json";
        std::ofstream(path, std::ios::trunc) << broken.dump();
        EXPECT_FALSE(Validates(RECORD_SCHEMA, {path})) << what;
    }
}

// Two wizards at once (each with its own simulator) append to one history:
// two whole lines, two runs.
TEST(RunRecordHistory, TwoRunsAtOnceAppendTwoWholeLines)
{
    RunWorld world;
    CChildProcess first, second;
    const std::vector<std::string> args = {FAULTS_WIZARD_FYX, "--headless", "--demo", "--slave", "1",
                                           "--unattended", "--yes"};
    // The two suffixes give each wizard a simulator namespace of its own, while both still use
    // this world's state directory and so the same history.
    ASSERT_TRUE(first.Spawn(args, world.Env(world.Namespace() + "a")));
    ASSERT_TRUE(second.Spawn(args, world.Env(world.Namespace() + "b")));
    std::string out1, out2;
    EXPECT_EQ(first.RunToEnd(out1, 150s), 0) << out1;
    EXPECT_EQ(second.RunToEnd(out2, 150s), 0) << out2;
    // These namespaces were made up by the test, so it closes whatever is left in them itself.
    CloseLeftoverSimulator(world.Namespace() + "a");
    CloseLeftoverSimulator(world.Namespace() + "b");
    std::vector<json> history = world.HistoryRecords();
    // HistoryRecords has already failed the test for any line that is not one whole object, as two
    // mixed writes would be. Which run comes first is open, so only the ids are compared.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_NE(history[0]["run_id"], history[1]["run_id"]);
    for (const json& r : history)
        EXPECT_EQ(r["result"]["outcome"], "upgraded");
    std::string errors;
    EXPECT_TRUE(Validates(RECORD_SCHEMA, {world.History()}, &errors)) << errors;
}

// A wizard killed in the middle of its master stream: the next start puts
// that run on record as interrupted, with what it had done, before its own.
TEST(RunRecordHistory, RunKilledMidStreamIsOnRecordAfterTheNextStart)
{
    RunWorld world;
    CChildProcess killed;
    ASSERT_TRUE(killed.Spawn({FAULTS_WIZARD_FYX, "--headless", "--progress", "jsonl", "--demo", "--master",
                              "--unattended", "--yes"},
                             world.Env()));
    std::string runId;
    // The run id is kept from the "start" event, since after the kill it is the only way to
    // recognise the run in the history. The loop then reads on to the first progress event, so the
    // kill falls within the master stream.
    for (std::string l; (l = killed.ReadLine(60s)) != "";) {
        json e = json::parse(l, nullptr, false);
        if (e.is_object() && e["event"] == "start")
            runId = e["run_id"];
        if (e.is_object() && e["event"] == "progress")
            break;
    }
    ASSERT_FALSE(runId.empty());
    // SIGKILL cannot be caught, so the wizard can neither finish its record nor close its
    // simulator. The test has to close the simulator for it.
    killed.Kill(SIGKILL);
    world.CloseLeftover();
    // Waits up to 50 times 100 ms, about 5 s, for the old simulator to go, because the next demo
    // run uses the same namespace. The presence check takes the namespace from this process's
    // environment, so the variable is set just for the call and then put back.
    for (int i = 0; i < 50; ++i) {
        const char* old = std::getenv("VORLANE_IPC_NAMESPACE");
        const std::string saved = old ? old : "";
        setenv("VORLANE_IPC_NAMESPACE", world.Namespace().c_str(), 1);
        bool present = CSimulatorClient::IsSimulatorPresent();
        setenv("VORLANE_IPC_NAMESPACE", saved.c_str(), 1);
        if (!present)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(world.HistoryRecords().empty()) << "nothing on record before the next start";

    CChildProcess next;
    ASSERT_TRUE(next.Spawn({FAULTS_WIZARD_FYX, "--headless", "--demo", "--slave", "1", "--unattended", "--yes"},
                           world.Env()));
    std::string out;
    EXPECT_EQ(next.RunToEnd(out, 150s), 0) << out;
    std::vector<json> history = world.HistoryRecords();
    // One line for the killed run and one for the new run, in that order, although only the second
    // wizard lived to write them.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["run_id"], runId);
    EXPECT_EQ(history[0]["result"]["outcome"], "interrupted");
    ASSERT_FALSE(history[0]["steps"].empty());
    EXPECT_EQ(history[0]["steps"].back()["step"], "master");
    // The step keeps the state it had at the kill, as nothing was left to give it a final result.
    EXPECT_EQ(history[0]["steps"].back()["result"], "running");
    EXPECT_EQ(history[1]["result"]["outcome"], "upgraded");
    std::string errors;
    EXPECT_TRUE(Validates(RECORD_SCHEMA, {world.History()}, &errors)) << errors;
}

// A drop folder others may write to is refused, said once; the record in
// the private folder and the upgrade are not affected.
TEST(RunRecordDrop, UnusableDropFolderIsSaidOnceAndChangesNothingElse)
{
    RunWorld world;
    const std::string drop = world.Dir() + "/open-drop";
    ASSERT_EQ(mkdir(drop.c_str(), 0700), 0);
    // A separate chmod is needed because the umask cuts the mode given to mkdir: 0777 under a
    // umask of 022 would give 0755, which others cannot write to.
    ASSERT_EQ(chmod(drop.c_str(), 0777), 0);
    CChildProcess wizard;
    ASSERT_TRUE(wizard.Spawn({FAULTS_WIZARD_FYX, "--headless", "--demo", "--slave", "1", "--unattended", "--yes",
                              "--record", drop},
                             world.Env()));
    std::string out;
    EXPECT_EQ(wizard.RunToEnd(out, 150s), 0) << out;
    const std::string errors = wizard.Errors();
    const std::string said = "The run record is not copied to " + drop;
    size_t first = errors.find(said);
    EXPECT_NE(first, std::string::npos) << errors;
    // The second search starts one character after the first hit, so it finds only a repeat. With
    // no first hit, npos + 1 wraps to 0 and the search again finds nothing, leaving the check
    // above as the one that fails.
    EXPECT_EQ(errors.find(said, first + 1), std::string::npos) << "said once";
    EXPECT_NE(errors.find("may be written by other users"), std::string::npos) << errors;
    // Nothing at all may be left in the refused folder, not even a partial file.
    EXPECT_TRUE(fs::is_empty(drop));
    std::vector<json> history = world.HistoryRecords();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["result"]["outcome"], "upgraded");
    // The closing text still has to name the record in the private folder, as that is where the
    // operator will find it.
    EXPECT_NE(out.find("Run record: " + world.StateDir()), std::string::npos);
}

#endif

}  // namespace
