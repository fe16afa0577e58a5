// The history across real processes: writers that append at once never mix
// their lines, and one killed while it holds its run's mark leaves a run the
// next start finishes as interrupted.
#include "foundation/RunRecordStore.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "TestTempDir.h"
#include "platform/FileSystem.h"

namespace {

using json = nlohmann::ordered_json;

TEST(HistoryProcesses, WritersAtOnceLeaveOnlyWholeLines)
{
    CTestTempDir dir("history");
    const std::string path = dir / "h.jsonl";
    constexpr int kWriters = 4, kLines = 200;
    // Long lines, so that a write the lock did not guard would show.
    const std::string padding(3000, 'x');
    std::vector<std::unique_ptr<CChildProcess>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(std::make_unique<CChildProcess>([&, w] {
            // The callback's return value becomes the exit code of the child, so a failed append
            // shows up as a non-zero Wait in the parent.
            for (int i = 0; i < kLines; ++i) {
                std::string error;
                json line = {{"run_id", std::to_string(w) + "-" + std::to_string(i)}, {"pad", padding}};
                if (!CRunRecordStore::AppendHistory(path, line.dump(), error))
                    return 1;
            }
            return 0;
        }));
    for (auto& w : writers)
        EXPECT_EQ(w->Wait(), 0);
    // Starts at a value other than 0, so that the check passes only if ReadHistory really sets it.
    size_t skipped = 99;
    std::vector<json> history = CRunRecordStore::ReadHistory(path, &skipped);
    EXPECT_EQ(skipped, 0u);
    ASSERT_EQ(history.size(), static_cast<size_t>(kWriters * kLines));
    std::set<std::string> ids;
    for (const json& r : history)
        ids.insert(r["run_id"].get<std::string>());
    // The count of 800 lines alone could hide one line lost and another doubled. Each id joins
    // writer and line number, so 800 different ids rule that out.
    EXPECT_EQ(ids.size(), history.size());
}

TEST(HistoryProcesses, RunKilledWhileItRunsIsFinishedAsInterruptedAtTheNextStart)
{
    CTestTempDir dir("history");
    const std::string folder = dir / "state";
    CChildProcess run([&] {
        CRunRecordStore store(folder, "VorlaneFyx");
        store.Prepare();
        std::string error;
        json record = {{"run_id", "killed"}, {"result", {{"outcome", "running"}}}};
        if (!store.Begin(record, error))
            return 1;
        // The step is added after Begin, so finding channel 5 in the recovered record proves that
        // recovery uses what Update last stored.
        record["steps"] = json::array({{{"step", "slave"}, {"channel", 5}}});
        store.Update(record);
        std::printf("@@ running\n");
        // Output to a pipe is buffered, and this process never exits by itself, so without the
        // flush the parent would wait forever.
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    // Waits until the child has begun and updated its run; looking earlier could find no mark at
    // all.
    ASSERT_EQ(run.ReadMarked(), "running");
    CRunRecordStore store(folder, "VorlaneFyx");
    EXPECT_TRUE(store.RecoverInterrupted().empty()) << "the run still goes on";
    run.Signal(SIGKILL);
    // Wait for the child to be gone before recovering, since its hold on the mark ends only with
    // the process.
    run.Wait();
    std::vector<json> recovered = store.RecoverInterrupted();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0]["result"]["outcome"], "interrupted");
    EXPECT_EQ(recovered[0]["steps"][0]["channel"], 5);
    std::vector<json> history = CRunRecordStore::ReadHistory(store.HistoryPath());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["run_id"], "killed");
}

}  // namespace
