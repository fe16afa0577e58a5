#include "foundation/SafeWinThread2.h"

#include "platform/Clock.h"
#include "tests/support/ProcessThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Polls in real time; the bound only keeps a broken build from hanging.
bool WaitUntil(const std::function<bool()>& done, int seconds = 5)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A work loop that counts its runs and can be held at its start, either
// before InitInstance or inside the loop, until the test lets it go.
class CProbeThread : public CSafeWinThread2 {
public:
    ~CProbeThread() override
    {
        if (IsRunning())
            Stop(1);
    }

    int InitInstance() override
    {
        WaitGate(m_bHoldInit);
        return CSafeWinThread2::InitInstance();
    }

    int Run() override
    {
        ++m_nRuns;
        m_bInLoop = true;
        WaitGate(m_bHoldLoop);
        while (!m_bStop)
            m_hWakeEvent.Wait(1000);
        return ExitInstance();
    }

    int ExitInstance() override
    {
        if (m_pExited)
            *m_pExited = true;
        return CSafeWinThread2::ExitInstance();
    }

    std::atomic<int> m_nRuns{0};
    std::atomic<bool> m_bInLoop{false};
    std::atomic<bool> m_bHoldInit{false};
    std::atomic<bool> m_bHoldLoop{false};
    std::atomic<bool>* m_pExited = nullptr;

private:
    static void WaitGate(const std::atomic<bool>& hold)
    {
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

}  // namespace

TEST(SafeWinThread2, StartTwiceMakesOneThread)
{
    CProbeThread t;
    t.Start();
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return t.m_nRuns == 1; }));
    EXPECT_EQ(t.IsRunning(), 1);
    t.Start();
    t.Stop(1);
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(t.m_nRuns, 1);
}

TEST(SafeWinThread2, StartAfterAWaitedStopRunsANewThread)
{
    CProbeThread t;
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return t.m_nRuns == 1; }));
    t.Stop(1);
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_TRUE(t.HasThreadHandle());  // closed only by the next Start

    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return t.m_nRuns == 2; }));
    EXPECT_EQ(t.IsRunning(), 1);
    t.Stop(1);
    EXPECT_EQ(t.IsRunning(), 0);
}

TEST(SafeWinThread2, StartWhileTheOldLoopStillRunsDoesNothing)
{
    CProbeThread t;
    t.m_bHoldLoop = true;
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return t.m_bInLoop.load(); }));
    t.Stop(0);
    t.Start();  // the old thread has not ended: nothing starts
    EXPECT_EQ(t.IsRunning(), 1);

    t.m_bHoldLoop = false;
    ASSERT_TRUE(WaitUntil([&] { return t.IsRunning() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(t.m_nRuns, 1);
}

TEST(SafeWinThread2, StopBeforeTheThreadHasInitialisedIsNotLost)
{
    CProbeThread t;
    t.m_bHoldInit = true;
    t.Start();
    t.Stop(0);  // lands before InitInstance
    t.m_bHoldInit = false;
    EXPECT_TRUE(WaitUntil([&] { return t.IsRunning() == 0; }));
}

TEST(SafeWinThread2, StopOnANeverStartedObjectReturns)
{
    CManualClock clock(1000);
    SetClock(&clock);
    CSafeWinThread2 t;
    t.Stop(0);
    EXPECT_EQ(GetTickCount(), 1100u);
    t.Stop(1);
    EXPECT_EQ(GetTickCount(), 1210u);  // the pause and one poll
    SetClock(nullptr);
    EXPECT_EQ(t.IsRunning(), 0);
}

TEST(SafeWinThread2, BaseLoopEndsOnStop)
{
    CSafeWinThread2 t;
    t.Start();
    EXPECT_EQ(t.IsRunning(), 1);
    t.Stop(1);
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(t.m_bAutoDelete, 0);
}

TEST(SafeWinThread2, DestroyingStoppedAndRunningObjects)
{
    std::atomic<bool> exited{false};
    {
        auto t = std::make_unique<CProbeThread>();
        t->m_pExited = &exited;
        t->Start();
        t->Stop(1);
        EXPECT_TRUE(exited);
    }  // a stopped object goes without waiting for anything

    // One destroyed while its thread still runs ends that thread first.
    size_t before = ThreadsInThisProcess();
    auto t = std::make_unique<CSafeWinThread2>();
    t->Start();
    ASSERT_TRUE(WaitUntil([&] { return ThreadsInThisProcess() == before + 1; }));
    t.reset();
    EXPECT_EQ(ThreadsInThisProcess(), before);
}
