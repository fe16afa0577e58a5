// What both views of the station read: a lane's question with its
// answers, and the total over every unit.
#include <gtest/gtest.h>

#include "station/StationTable.h"
#include "station/StationView.h"

namespace {

// The question and its answers come as data; an event that offers none
// still leaves the operator Enter (the lane's default).
TEST(StationView, AQuestionsAnswersComeFromItsEvent)
{
    CLaneState lane("/dev/pts/4");
    lane.Apply(R"({"event":"ask","prompt":"Answer 1-2 [default No]: ","text":"Quit?",)"
               R"("answers":[{"label":"Yes","reply":"1","default":false},{"label":"No","reply":"2","default":true}]})");
    SLaneRow row = LaneRow(0, lane, "");
    ASSERT_TRUE(row.bAsking);
    EXPECT_EQ(row.strQuestion, "Quit?");
    ASSERT_EQ(row.answers.size(), 2u);
    EXPECT_EQ(row.answers[1].strLabel, "No");
    EXPECT_EQ(row.answers[1].strReply, "2");
    EXPECT_TRUE(row.answers[1].bDefault);
    EXPECT_FALSE(row.answers[0].bDefault);

    lane.Apply(R"({"event":"ask","prompt":"Press Enter: ","text":"Power"})");
    row = LaneRow(0, lane, "");
    ASSERT_EQ(row.answers.size(), 1u);
    EXPECT_EQ(row.answers[0].strReply, "") << "Enter";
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
    running.Apply(R"({"event":"ask","prompt":"Answer 1-1 [default OK]: ","text":"Power off",)"
                  R"("answers":[{"label":"OK","reply":"1","default":true}]})");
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
