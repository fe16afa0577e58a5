// The store of run records: a finished run's document and history line, a
// torn history tail, marks of runs that never finished, drop folders.
#include "foundation/RunRecordStore.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestTempDir.h"
#include "platform/FileSystem.h"
#include "platform/LockedFile.h"

namespace {

using json = nlohmann::ordered_json;

// Reads in binary mode so that line ends arrive unchanged. A missing file gives an empty text and
// no error.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream closes on return, so a following read sees all of the text.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The smallest record the tests need. The exit code is 0 rather than null, so that a recovery that
// clears it can be told from one that leaves it.
json Record(const std::string& id, const std::string& outcome)
{
    return json{{"record", "vorlane-run"}, {"run_id", id}, {"result", {{"outcome", outcome}, {"exit_code", 0}}}};
}

TEST(RunRecordStore, FinishedRunLeavesItsDocumentAndOneHistoryLineAndNoMark)
{
    CTestTempDir dir("records");
    CRunRecordStore store(dir / "state", "VorlaneFyx");
    ASSERT_EQ(store.Prepare(), "");
    std::string error, path;
    // Begin puts the mark in place and Finish takes it away again once the outcome is known. In
    // between, the mark is the sign that a run is unfinished.
    ASSERT_TRUE(store.Begin(Record("r1", "running"), error)) << error;
    EXPECT_TRUE(PathExists(store.MarkPath("r1")));
    ASSERT_TRUE(store.Finish(Record("r1", "upgraded"), path, error)) << error;
    EXPECT_EQ(path, store.DocumentPath("r1"));
    EXPECT_FALSE(PathExists(store.MarkPath("r1")));
    EXPECT_EQ(json::parse(ReadText(path))["result"]["outcome"], "upgraded");
    std::vector<json> history = CRunRecordStore::ReadHistory(store.HistoryPath());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["run_id"], "r1");
    // A second run appends below the first.
    CRunRecordStore second(dir / "state", "VorlaneFyx");
    // Prepare is not called again here, as the first store has already set up the same folder.
    ASSERT_TRUE(second.Begin(Record("r2", "running"), error));
    ASSERT_TRUE(second.Finish(Record("r2", "cancelled"), path, error));
    history = CRunRecordStore::ReadHistory(store.HistoryPath());
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1]["result"]["outcome"], "cancelled");
}

// What a writer killed in the middle of its line leaves: the next append
// cuts the fragment away, so every line stays one whole record.
struct STornRow {
    const char* name;
    std::string before;
    // After the append the file must hold exactly one line more than this.
    size_t wholeBefore;  // records readable before the append
};

// A line counts as whole only with its newline and complete JSON. In the first row record a is
// readable and b breaks off inside a key, which gives 1; a fragment alone gives 0. The last two
// rows put the start of the fragment thousands of bytes before the end of the file, so the search
// for the last newline has to go back far enough.
const STornRow kTornRows[] = {
    {"fragment_after_a_line", "{\"run_id\":\"a\"}\n{\"run_id\":\"b\",\"res", 1},
    {"fragment_alone", "{\"run_id\":\"a\",\"res", 0},
    {"whole_lines_only", "{\"run_id\":\"a\"}\n", 1},
    {"empty_file", "", 0},
    // Longer than a piece the tail is read in.
    {"long_fragment_after_lines", "{\"run_id\":\"a\"}\n{\"run_id\":\"b\"}\n{\"pad\":\"" + std::string(10000, 'x'), 2},
    {"long_fragment_alone", "{\"pad\":\"" + std::string(9000, 'y'), 0},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const STornRow& row, std::ostream* os) { *os << row.name; }

class TornHistory : public ::testing::TestWithParam<STornRow> {};

TEST_P(TornHistory, AppendCutsTheFragmentAndEveryLineParses)
{
    CTestTempDir dir("records");
    const std::string path = dir / "h.jsonl";
    WriteText(path, GetParam().before);
    size_t skipped = 0;
    // Reading copes with a fragment by itself: it returns the whole records before it and does not
    // fail.
    EXPECT_EQ(CRunRecordStore::ReadHistory(path, &skipped).size(), GetParam().wholeBefore);
    std::string error;
    ASSERT_TRUE(CRunRecordStore::AppendHistory(path, Record("new", "upgraded").dump(), error)) << error;
    const std::string text = ReadText(path);
    std::istringstream lines(text);
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
        // With exceptions turned off a bad line parses to a discarded value, which is no object,
        // so the test reports the line and goes on.
        EXPECT_TRUE(json::parse(line, nullptr, false).is_object()) << line;
        ++n;
    }
    EXPECT_EQ(n, GetParam().wholeBefore + 1);
    EXPECT_EQ(text.back(), '\n');
    std::vector<json> history = CRunRecordStore::ReadHistory(path, &skipped);
    // Nothing is skipped any more, so the fragment was removed and not merely closed off with a
    // newline.
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(history.back()["run_id"], "new");
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TornHistory, ::testing::ValuesIn(kTornRows),
                         [](const ::testing::TestParamInfo<STornRow>& info) { return std::string(info.param.name); });

TEST(RunRecordStore, MarkNobodyHoldsIsFinishedAsInterruptedOnce)
{
    CTestTempDir dir("records");
    const std::string folder = dir / "state";
    CRunRecordStore probe(folder, "VorlaneQor");
    ASSERT_EQ(probe.Prepare(), "");
    // What a run that died leaves: its mark with the record so far, unlocked.
    json so_far = Record("dead", "running");
    so_far["steps"] = json::array({{{"step", "master"}, {"result", "running"}}});
    // Written as a plain file, so no process holds a lock on it. That is what tells a dead run
    // from one still going on.
    WriteText(probe.MarkPath("dead"), so_far.dump() + "\n");
    // A mark torn while it was rewritten still names its run.
    WriteText(probe.MarkPath("torn"), "{\"run_id\":\"to");

    CRunRecordStore next(folder, "VorlaneQor");
    std::vector<json> recovered = next.RecoverInterrupted();
    // Both marks count, the complete one and the torn one, and each must yield a history line and
    // a document.
    ASSERT_EQ(recovered.size(), 2u);
    std::vector<json> history = CRunRecordStore::ReadHistory(next.HistoryPath());
    ASSERT_EQ(history.size(), 2u);
    for (const json& r : history) {
        EXPECT_EQ(r["result"]["outcome"], "interrupted");
        // The dead run's mark said 0, but an interrupted run has no exit code, so recovery has to
        // replace it with null.
        EXPECT_TRUE(r["result"]["exit_code"].is_null());
        EXPECT_TRUE(r.contains("recorded_at"));
        EXPECT_TRUE(PathExists(next.DocumentPath(r["run_id"].get<std::string>())));
    }
    EXPECT_FALSE(PathExists(probe.MarkPath("dead")));
    EXPECT_FALSE(PathExists(probe.MarkPath("torn")));
    // What the dead run had done stays on record.
    json dead = json::parse(ReadText(next.DocumentPath("dead")));
    EXPECT_EQ(dead["steps"][0]["step"], "master");
    // Nothing is finished twice.
    EXPECT_TRUE(CRunRecordStore(folder, "VorlaneQor").RecoverInterrupted().empty());
    EXPECT_EQ(CRunRecordStore::ReadHistory(next.HistoryPath()).size(), 2u);
}

TEST(RunRecordStore, MarkOfARunThatGoesOnIsLeftAlone)
{
    CTestTempDir dir("records");
    // This store has to live until the end of the test, because it is what holds the mark of the
    // run.
    CRunRecordStore running(dir / "state", "VorlaneFyx");
    ASSERT_EQ(running.Prepare(), "");
    std::string error;
    ASSERT_TRUE(running.Begin(Record("alive", "running"), error));
    // Another program's look: the mark is held, so the run is alive.
    CLockedFile other;
    ASSERT_EQ(other.Open(running.MarkPath("alive"), false), 0);
    // The file can be opened by others, but its lock cannot be taken while the run goes on.
    // Recovery must respect the same hold and return nothing.
    EXPECT_FALSE(other.TryLock());
    other.Close();
    EXPECT_TRUE(CRunRecordStore(dir / "state", "VorlaneFyx").RecoverInterrupted().empty());
    EXPECT_TRUE(PathExists(running.MarkPath("alive")));
}

TEST(RunRecordStore, DocumentIsReplacedWholeAndNoTemporaryStays)
{
    CTestTempDir dir("records");
    std::string error;
    ASSERT_TRUE(CRunRecordStore::WriteDocument(dir.Path(), "a.json", Record("a", "failed"), error)) << error;
    // The same name is written twice, so the second call must replace an existing document.
    ASSERT_TRUE(CRunRecordStore::WriteDocument(dir.Path(), "a.json", Record("a", "upgraded"), error)) << error;
    EXPECT_EQ(json::parse(ReadText(dir / "a.json"))["result"]["outcome"], "upgraded");
    // The folder must hold this one entry and no other, so any helper file left by either write
    // would fail the check.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"a.json"});
}

TEST(RunRecordStore, RunIdsAreUniqueAndNameTheirTime)
{
    // Two ids made back to back can share the same time part, so the rest has to tell them apart.
    const std::string a = CRunRecordStore::NewRunId(), b = CRunRecordStore::NewRunId();
    EXPECT_NE(a, b);
    // The length adds up as 8 digits, T, 6 digits, Z, a dash and 8 lowercase hex digits: 8 + 1 + 6
    // + 1 + 1 + 8 = 25. The loop checks this layout by position, with the hex part from index 17
    // to 24.
    ASSERT_EQ(a.size(), 25u) << a;
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = a[i];
        if (i == 8)
            EXPECT_EQ(c, 'T') << a;
        else if (i == 15)
            EXPECT_EQ(c, 'Z') << a;
        else if (i == 16)
            EXPECT_EQ(c, '-') << a;
        else if (i < 16)
            EXPECT_TRUE(c >= '0' && c <= '9') << a;
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a;
    }
}

}  // namespace
