// A record that cannot be written is said once and changes nothing else.
#include "wizard/RunRecorder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestTempDir.h"

namespace {

TEST(RunRecorderFolder, ForeignFolderIsSaidOnceAndTheRunGoesOn)
{
    CTestTempDir dir("recorder");
    const std::string folder = dir / "open";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The umask cuts the mode given to mkdir, so the bits for other users are set by chmod.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    CRunRecorder& r = RunRecorder();
    r.Reset();
    std::vector<std::string> said;
    // The callback holds a reference to the local vector, so it has to be taken off the shared
    // recorder before this test returns.
    r.SetReporter([&](const std::string& text) { said.push_back(text); });
    r.SetFolder(folder);
    r.SetDropFolder(folder);
    r.Begin();
    r.BeginStep(RunStep::kIdentify);
    r.EndStep(StepResult::kDone);
    // An empty path is how End tells that no record file was written.
    EXPECT_EQ(r.End(0), "");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("may be written by other users"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("The upgrade is not affected."), std::string::npos);
    // The judgement is still made in memory: a run that identified the instrument but noted no
    // choice counts as cancelled.
    EXPECT_TRUE(RunRecorder().Record()["result"]["outcome"] == "cancelled");
    r.Reset();
    r.SetReporter(nullptr);
    r.SetFolder(std::string());
    r.SetDropFolder(std::string());
}

}  // namespace
