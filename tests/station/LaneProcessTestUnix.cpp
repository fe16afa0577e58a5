// A lane's output read line by line, however the lines arrive.
#include "station/LaneProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines that come in one read are handed out one at a time, none lost.
TEST(LaneProcess, LinesThatArriveTogetherAreReadOneByOne)
{
    CLaneProcess lane;
    std::string error;
    ASSERT_TRUE(lane.Start({"/bin/sh", "-c", "printf 'first\\nsecond\\nthird\\n'"}, std::string(), error)) << error;
    EXPECT_EQ(lane.ReadFirstLine(5000), "first");
    EXPECT_EQ(lane.ReadFirstLine(5000), "second");
    EXPECT_EQ(lane.ReadToEnd(5000), std::vector<std::string>{"third"});
    EXPECT_EQ(lane.Finish(5000), 0);
}

}  // namespace
