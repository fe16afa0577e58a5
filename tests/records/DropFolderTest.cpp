// A drop folder is used only when it is private to this user; one that is
// missing is made so.
#include "foundation/RunRecordStore.h"

#include <gtest/gtest.h>

#include "TestTempDir.h"
#include "platform/FileSystem.h"

namespace {

TEST(DropFolder, MissingFolderIsMadeAndUsed)
{
    CTestTempDir dir("drop");
    EXPECT_EQ(CRunRecordStore::PrepareDropFolder(dir / "a/b/drop"), "");
    EXPECT_EQ(PrivateFolderProblem(dir / "a/b/drop"), "");
}

TEST(DropFolder, NoFolderGivenIsNoFolder) { EXPECT_NE(CRunRecordStore::PrepareDropFolder(""), ""); }

}  // namespace
