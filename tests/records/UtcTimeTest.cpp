// Record times: ISO 8601 in UTC from milliseconds since the epoch.
#include "foundation/UtcTime.h"

#include <gtest/gtest.h>

namespace {

struct STimeRow {
    const char* name;
    int64_t ms;
    const char* text;
    const char* compact;
};

// Each row sits at an edge. At -1 ms the seconds must round down to 23:59:59 of the day before
// with 999 ms left; rounding towards zero would give the epoch itself. The year 2100 has no 29
// February, so its 1 March directly follows the 28th.
const STimeRow kTimeRows[] = {
    {"epoch", 0, "1970-01-01T00:00:00.000Z", "19700101T000000Z"},
    {"leap_day", 1709164800123, "2024-02-29T00:00:00.123Z", "20240229T000000Z"},
    {"last_ms_of_a_year", 1798761599999, "2026-12-31T23:59:59.999Z", "20261231T235959Z"},
    {"century_not_leap", 4107542400000, "2100-03-01T00:00:00.000Z", "21000301T000000Z"},
    {"before_the_epoch", -1, "1969-12-31T23:59:59.999Z", "19691231T235959Z"},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const STimeRow& row, std::ostream* os) { *os << row.name; }

class UtcTime : public ::testing::TestWithParam<STimeRow> {};

TEST_P(UtcTime, Text)
{
    EXPECT_EQ(UtcText(GetParam().ms), GetParam().text);
    // The compact form drops the milliseconds without rounding: 1798761599999 stays at 235959 and
    // does not move into 2027.
    EXPECT_EQ(UtcCompactText(GetParam().ms), GetParam().compact);
}

INSTANTIATE_TEST_SUITE_P(Table, UtcTime, ::testing::ValuesIn(kTimeRows),
                         [](const ::testing::TestParamInfo<STimeRow>& info) { return std::string(info.param.name); });

}  // namespace
