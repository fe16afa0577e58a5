// Drop folders that others could steer are refused, as the log's folder is.
#include "foundation/RunRecordStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "TestTempDir.h"

namespace {

struct SDropRow {
    const char* name;
    int mode;            // of the folder made first; 0: a file in its place; -1: a symbolic link
    const char* reason;  // part of the refusal
};

const SDropRow kDropRows[] = {
    {"open_to_everyone", 0777, "may be written by other users"},
    {"group_writable", 0770, "may be written by other users"},
    {"a_file", 0, "is not a folder"},
    {"a_symbolic_link", -1, "is a symbolic link"},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const SDropRow& row, std::ostream* os) { *os << row.name; }

class RefusedDropFolder : public ::testing::TestWithParam<SDropRow> {};

TEST_P(RefusedDropFolder, IsNamedWithItsReason)
{
    CTestTempDir dir("drop");
    const std::string drop = dir / "drop";
    const SDropRow& row = GetParam();
    if (row.mode > 0) {
        ASSERT_EQ(mkdir(drop.c_str(), 0700), 0);
        ASSERT_EQ(chmod(drop.c_str(), static_cast<mode_t>(row.mode)), 0);
    } else if (row.mode == 0) {
        std::ofstream(drop) << "x";
    } else {
        ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
        ASSERT_EQ(symlink((dir / "real").c_str(), drop.c_str()), 0);
    }
    const std::string problem = CRunRecordStore::PrepareDropFolder(drop);
    EXPECT_NE(problem.find(row.reason), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedDropFolder, ::testing::ValuesIn(kDropRows),
                         [](const ::testing::TestParamInfo<SDropRow>& info) { return std::string(info.param.name); });

}  // namespace
