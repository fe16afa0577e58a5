// What both views of the station read: a lane's question turned into its
// answers, and the total over every unit.
#include <gtest/gtest.h>

#include "station/StationTable.h"
#include "station/StationView.h"

namespace {

TEST(StationView, QuestionsGiveTheAnswersTheLaneTakes)
{
    struct {
        const char* prompt;
        const char* text;
        std::vector<std::pair<std::string, std::string>> answers;
        const char* question;
    } rows[] = {
        {"Answer 1-2 [default Yes]: ", "Master 2.03\n\nDo you want to Continue?\n  1) Yes\n  2) No",
         {{"Yes", "1"}, {"No", "2"}}, "Master 2.03\n\nDo you want to Continue?"},
        // Numbered steps in the text are no answers; only the closing list is.
        {"Answer 1-1 [default OK]: ", "Connect.\n   1. Turn the power off.\n   2. Press OK.\n  1) OK",
         {{"OK", "1"}}, "Connect.\n   1. Turn the power off.\n   2. Press OK."},
        {"Choice 1-2 [1]: ", "Which port?\n  1) COM1 [default]\n  2) COM2", {{"COM1", "1"}, {"COM2", "2"}},
         "Which port?"},
        {"Upgrade the master application? [y/N]: ", "", {{"Yes", "y"}, {"No", "n"}}, ""},
        {"Press Enter when the power is back: ", "Power", {{"OK", ""}}, "Power"},
    };
    for (const auto& row : rows) {
        std::string question;
        std::vector<SLaneAnswer> answers = LaneAnswers(row.prompt, row.text, question);
        std::vector<std::pair<std::string, std::string>> got;
        for (const SLaneAnswer& a : answers)
            got.emplace_back(a.strLabel, a.strReply);
        EXPECT_EQ(got, row.answers) << row.prompt;
        EXPECT_EQ(question, row.question) << row.prompt;
    }
}

// A lane started again is a second unit: the total counts both, the table
// and the window show the lane's latest.
TEST(StationView, TotalCountsEveryUnitAndRowsTellTheVerdict)
{
    CLaneState first("/dev/pts/1"), second("/dev/pts/1"), running("/dev/pts/2");
    first.Apply(R"({"event":"end","outcome":"failed","exit_code":4,"text":"the line went mute","record":null})");
    first.Ended(4);
    second.Apply(R"({"event":"end","outcome":"upgraded","exit_code":0,"text":"ok","record":null})");
    second.Ended(0);
    running.Apply(R"({"event":"ask","prompt":"Answer 1-1 [default OK]: ","text":"Power off\n  1) OK"})");
    SStationTotal total = StationTotal({&first, &second, &running}, 12.0);
    EXPECT_EQ(total.nPassed, 1);
    EXPECT_EQ(total.nFailed, 1);
    EXPECT_EQ(total.nRunning, 1);
    EXPECT_NE(total.Text().find("Total: 1 passed, 1 failed, 1 running; yield 50 %"), std::string::npos)
        << total.Text();

    std::vector<SLaneRow> rows = {LaneRow(0, first, "pseudo-terminal"), LaneRow(1, running, "")};
    EXPECT_EQ(rows[0].strVerdict, "FAIL");
    EXPECT_NE(rows[0].strCause.find("the line went mute"), std::string::npos);
    EXPECT_TRUE(rows[1].bAsking);
    EXPECT_EQ(rows[1].strQuestion, "Power off");
    ASSERT_EQ(rows[1].answers.size(), 1u);
    std::vector<std::string> table = CStationTable::Rows(rows);
    EXPECT_NE(table[0].find(" 1  /dev/pts/1"), std::string::npos) << table[0];
    EXPECT_NE(table[0].find("FAIL: the line went mute"), std::string::npos) << table[0];
    EXPECT_NE(table[1].find("asks the operator"), std::string::npos) << table[1];
}

}  // namespace
