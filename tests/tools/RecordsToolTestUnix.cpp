// vorlane-records as a program: the history of a run folder, listed,
// filtered, shown and exported; clear errors for what it cannot do.
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include "foundation/RunRecordStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

namespace {

using json = nlohmann::ordered_json;

#ifdef VORLANE_RECORDS_EXE
// Seeds a history file in a scratch folder, runs the records program on it through RunTool, and
// judges it by exit code, standard output and standard error. This test covers list, csv and show
// over two good records and one torn line. The table below gives each failing command line a test
// of its own, with the exit code and a piece of the message expected.
TEST(RecordsTool, ListsFiltersShowsAndExports)
{
    CScratchDir dir;
    const std::string history = dir.File("h.jsonl");
    std::string error;
    // Parts of started_at are cut from the id: characters 0 to 3 give 2026 and 9 to 10 give 09, so
    // the first record starts at 2026-12-31T09:00:00.000Z. Month and day are fixed, so a new id
    // must also be of 31 December.
    for (const auto& [id, serial, outcome] :
         {std::tuple{"20261231T090000Z-aaaa0001", "111", "upgraded"}, {"20261231T100000Z-aaaa0002", "222", "failed"}})
        ASSERT_TRUE(CRunRecordStore::AppendHistory(
            history,
            json{{"run_id", id},
                 {"started_at", std::string(id).substr(0, 4) + "-12-31T" + std::string(id).substr(9, 2) + ":00:00.000Z"},
                 {"instrument", {{"serial", serial}, {"model", "QOR40-15"}}},
                 {"result", {{"outcome", outcome}, {"exit_code", 0}}}}
                .dump(),
            error));
    dir.Write("h.jsonl", dir.Read("h.jsonl") + "{\"run_id\":\"torn");  // a writer killed mid-line

    SRunResult list = RunTool(dir, VORLANE_RECORDS_EXE, {"--history", history, "list", "--result", "failed"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out.find("aaaa0001"), std::string::npos);
    EXPECT_NE(list.out.find("20261231T100000Z-aaaa0002"), std::string::npos) << list.out;
    EXPECT_NE(list.err.find("1 line(s) that are no record"), std::string::npos) << list.err;

    SRunResult csv = RunTool(dir, VORLANE_RECORDS_EXE, {"--history", history, "csv", "--serial", "111"});
    EXPECT_EQ(csv.exitCode, 0);
    // Only one record has serial 111, so two line ends leave room for one line besides its row.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2) << csv.out;

    SRunResult show = RunTool(dir, VORLANE_RECORDS_EXE, {"--history", history, "show", "20261231T09"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(json::parse(show.out)["instrument"]["serial"], "111");
}

struct SToolErrorRow {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* said;
};

// Exit code 2 goes with a command line wrong in itself, 1 with a sound one whose history or run is
// not there.
const SToolErrorRow kToolErrorRows[] = {
    {"no_command", {}, 2, "no command given"},
    {"unknown_command", {"purge"}, 2, "unknown command purge"},
    {"bad_date", {"list", "--since", "31.12.2026"}, 2, "is no date"},
    {"show_without_id", {"show"}, 2, "show needs a run id"},
    {"no_history", {"--history", "/nonexistent/h.jsonl", "list"}, 1, "no history found"},
    {"no_such_run", {"--history", "EMPTY", "show", "2030"}, 1, "no run 2030"},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const SToolErrorRow& row, std::ostream* os) { *os << row.name; }

class RecordsToolErrors : public ::testing::TestWithParam<SToolErrorRow> {};

TEST_P(RecordsToolErrors, AreClear)
{
    CScratchDir dir;
    dir.Write("empty.jsonl", "");
    std::vector<std::string> args = GetParam().args;
    // The scratch path is known only at run time, so the table writes EMPTY and the real path is
    // put in here.
    for (std::string& a : args)
        if (a == "EMPTY")
            a = dir.File("empty.jsonl");
    SRunResult r = RunTool(dir, VORLANE_RECORDS_EXE, args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, RecordsToolErrors, ::testing::ValuesIn(kToolErrorRows),
                         [](const ::testing::TestParamInfo<SToolErrorRow>& info) { return std::string(info.param.name); });
#endif

}  // namespace
