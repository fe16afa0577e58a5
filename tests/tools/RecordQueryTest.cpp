// vorlane-records' selection and tables over a small history.
#include "tools/records/RecordQuery.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

json MakeRun(const char* id, const char* started, const char* model, const char* serial, const char* outcome)
{
    // The nested braces turn into objects where each entry is a pair starting with a string, and
    // into an array for the channels {1, 5}. The null fields stand for values a run did not
    // record, and the CSV test needs them.
    return json{{"run_id", id},
                {"started_at", started},
                {"program", {{"name", "VorlaneFyx"}}},
                {"instrument", {{"model", model}, {"serial", serial}, {"master_before", 1.08}, {"master_after", nullptr}}},
                {"asked", {{"master", true}, {"slave", true}, {"channels", {1, 5}}}},
                {"port", {{"simulated", false}, {"com", "COM2"}}},
                {"result", {{"outcome", outcome}, {"exit_code", 0}, {"failed_step", nullptr}, {"cause", nullptr}}}};
}

CRecordQuery History()
{
    // Two runs share a day, two a model, and two a serial number across different models. So each
    // filter field picks a different set, and a day alone is not enough to name one run.
    return CRecordQuery(std::vector<json>{MakeRun("20261230T080000Z-aaaa0001", "2026-12-30T08:00:00.000Z", "QOR40-15", "111", "upgraded"),
                         MakeRun("20261231T090000Z-bbbb0002", "2026-12-31T09:00:00.000Z", "QOR40-15", "222", "link-lost"),
                         MakeRun("20261231T170500Z-bbbb0003", "2026-12-31T17:05:00.000Z", "DRAV20-5", "111",
                             "upgraded")});
}

std::vector<std::string> Ids(const std::vector<const json*>& runs)
{
    std::vector<std::string> ids;
    // The time stamp and the dash take 17 characters, as in "20261230T080000Z-", so cutting them
    // off leaves the random part.
    for (const json* r : runs)
        ids.push_back(r->at("run_id").get<std::string>().substr(17));
    return ids;
}

// The name also becomes part of the test name, so it may hold only letters, digits and
// underscores.
struct SFilterRow {
    const char* name;
    SRecordFilter filter;
    std::vector<std::string> ids;  // the random part of each id, in order
};

// The filter fields are serial, model, result, since and until; an empty one does not restrict,
// and the others must all match. A time counts as a prefix: until "2026-12-31T09:00" still takes
// the run at 09:00:00.
const SFilterRow kFilterRows[] = {
    {"none", {}, {"aaaa0001", "bbbb0002", "bbbb0003"}},
    {"serial", {"111", "", "", "", ""}, {"aaaa0001", "bbbb0003"}},
    {"model", {"", "DRAV20-5", "", "", ""}, {"bbbb0003"}},
    {"result", {"", "", "link-lost", "", ""}, {"bbbb0002"}},
    {"since_a_day", {"", "", "", "2026-12-31", ""}, {"bbbb0002", "bbbb0003"}},
    {"until_a_day_takes_all_of_it", {"", "", "", "", "2026-12-31"}, {"aaaa0001", "bbbb0002", "bbbb0003"}},
    {"until_a_minute", {"", "", "", "", "2026-12-31T09:00"}, {"aaaa0001", "bbbb0002"}},
    {"serial_and_day", {"111", "", "", "2026-12-31", "2026-12-31"}, {"bbbb0003"}},
    {"nothing_matches", {"999", "", "", "", ""}, {}},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const SFilterRow& row, std::ostream* os) { *os << row.name; }

class RecordFilter : public ::testing::TestWithParam<SFilterRow> {};

TEST_P(RecordFilter, SelectsTheRuns)
{
    // Matching returns pointers, not copies, so the query is kept in a variable that outlives
    // them.
    CRecordQuery query = History();
    EXPECT_EQ(Ids(query.Matching(GetParam().filter)), GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordFilter, ::testing::ValuesIn(kFilterRows),
                         [](const ::testing::TestParamInfo<SFilterRow>& info) { return std::string(info.param.name); });

TEST(RecordQuery, FindsARunByItsIdOrAnUnambiguousStart)
{
    CRecordQuery query = History();
    std::string error;
    ASSERT_NE(query.Find("20261230", error), nullptr);
    EXPECT_EQ(query.Find("20261231T17", error)->at("instrument").at("serial"), "111");
    // Two ids begin with this day. Find gives no run rather than picking the first, and the error
    // tells this case from a prefix that matches nothing.
    EXPECT_EQ(query.Find("20261231", error), nullptr);
    EXPECT_NE(error.find("2 runs begin with"), std::string::npos) << error;
    EXPECT_EQ(query.Find("2027", error), nullptr);
    EXPECT_NE(error.find("no run"), std::string::npos);
}

TEST(RecordQuery, CsvQuotesWhatNeedsIt)
{
    // One value for each reason to quote: a comma, a quote, which is also doubled, and a line
    // break.
    json r = MakeRun("20261231T090000Z-cccc0004", "2026-12-31T09:00:00.000Z", "QOR,40", "a\"b", "failed");
    r["result"]["cause"] = "Serial communications lost.\nRetry";
    CRecordQuery query(std::vector<json>{r});
    const std::string csv = CRecordQuery::Csv(query.Matching({}));
    const std::string header = csv.substr(0, csv.find("\r\n"));
    EXPECT_EQ(header, "run_id,started_at,program,model,serial,outcome,exit_code,master_before,master_after,channels,"
                      "port,failed_step,cause");
    // The 2 skips the CR LF after the header. The rest is compared whole, so there is exactly one
    // row: nulls become empty fields, the channels are joined by a space, and the LF inside the
    // quoted cause stays as it is.
    const std::string line = csv.substr(header.size() + 2);
    EXPECT_EQ(line, "20261231T090000Z-cccc0004,2026-12-31T09:00:00.000Z,VorlaneFyx,\"QOR,40\",\"a\"\"b\",failed,0,"
                    "1.08,,1 5,COM2,,\"Serial communications lost.\nRetry\"\r\n");
}

TEST(RecordQuery, TimePrefixes)
{
    for (const char* good : {"2026", "2026-12", "2026-12-31", "2026-12-31T17", "2026-12-31T17:05", "2026-12-31T17:05:09"})
        EXPECT_TRUE(CRecordQuery::IsTimePrefix(good)) << good;
    // A prefix may stop only after a whole field, so "2026-1" and "T17:0" fail. The empty string
    // fails too, although an empty filter field means no limit.
    for (const char* bad : {"", "26", "2026-1", "2026/12/31", "2026-12-31 17:05", "2026-12-31T17:0", "yesterday"})
        EXPECT_FALSE(CRecordQuery::IsTimePrefix(bad)) << bad;
}

}  // namespace
