// The wait line's words, as every backend shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ui/WaitLine.h"

namespace {

TEST(WaitLine, SecondsRoundUpAndACancelIsSaid)
{
    struct {
        uint32_t leftMs;
        bool cancel;
        const char* text;
    } rows[] = {
        {0, false, "Waiting: 0 s left"},
        {1, false, "Waiting: 1 s left"},  // still waiting: never 0 while it runs
        {1000, false, "Waiting: 1 s left"},
        {1001, false, "Waiting: 2 s left"},
        {40000, true, "Waiting: 40 s left  \xE2\x80\x94  Cancel noticed: asked when the wait ends"},
        {UINT32_MAX, false, "Waiting: 4294968 s left"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WaitLineText(row.leftMs, row.cancel), row.text) << row.leftMs;
}

}  // namespace
