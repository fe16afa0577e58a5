// The simulator's worker against the mailbox, in one process: this test
// plays the wizard on a second mailbox object over the same shared block.
#include "platform/Clock.h"
#include "simulator/SimQylThread.h"
#include "transport/mailbox/SerialSimMMF.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class SimThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string ns = "simcore-thread-" + std::to_string(getpid());
        setenv("VORLANE_IPC_NAMESPACE", ns.c_str(), 1);
        SetClock(&m_clock);
        m_thread.Start();
        // The worker creates the block; wait until it is there.
        auto until = std::chrono::steady_clock::now() + 5s;
        while (!g_pSerialSimMMF && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_NE(g_pSerialSimMMF, nullptr);
        m_wizard = std::make_unique<CSerialSimMMF>();
        ASSERT_TRUE(m_wizard->IsUsable());
    }
    void TearDown() override
    {
        if (m_thread.IsRunning())
            m_thread.Stop(1);
        m_wizard.reset();
        SetClock(nullptr);
        unsetenv("VORLANE_IPC_NAMESPACE");
    }

    // As the simulated port writes a block: append, then set the event.
    void Send(const std::string& text)
    {
        ASSERT_EQ(m_wizard->AppendOutText(text.c_str(), static_cast<unsigned>(text.size())), 0);
        m_wizard->SetSendEvent();
    }
    // The next reply line as the wizard's reads deliver it ("" on time-out).
    std::string Reply(std::chrono::milliseconds limit = 3000ms)
    {
        auto until = std::chrono::steady_clock::now() + limit;
        char buffer[128];
        unsigned count = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (m_wizard->TakeInText(buffer, sizeof buffer - 1, &count) == 0 && count > 0)
                return std::string(buffer, count);
            std::this_thread::sleep_for(1ms);
        }
        return std::string();
    }

    CSystemClock m_clock{4.0};  // 100 ms steps in 25 ms of real time
    CSimQylThread m_thread;
    std::unique_ptr<CSerialSimMMF> m_wizard;
};

TEST_F(SimThreadTest, AnswersTheWizardsDemoSequence)
{
    struct Row {
        std::string command;
        std::vector<std::string> replies;
    } rows[] = {
        {"*IDN?\r", {"KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n"}},
        {"FakeIt\r", {">\r\n"}},
        {"\x01\x03\x01", {"em>\r\n"}},
        {"fla\r", {"Begin Down load now.... (Any char but S to stop )\r\n"}},
        {"S31500101000214601360121470136007EFE09D21901E7\r", {">ERROR\r\n"}},  // no download
        {"SYST01:UPGRADE\r", {"$\r\n"}},
        {"#01vers\r", {"PN:7049915-03 VER:1.00 \r\n"}},
        {"slaveboots\r", {"boots\r\n"}},
        {"#01erase\r", {"!\r\n", ">OK\r\n"}},
        {"@01:10000000214601360121470136007EFE09D2190140\n\r", {"+\r\n"}},
        {"@01:10001000214601360121470136007EFE09D2190130\n\r", {"+\r\n"}},
        {"@01:00000001FF\n\r", {"*\r\n"}},
        {"#01vers\r", {"PN:7049915-03 VER:1.00 \r\n"}},
    };
    for (const Row& r : rows) {
        Send(r.command);
        for (const std::string& expected : r.replies)
            EXPECT_EQ(Reply(), expected) << "after " << r.command;
    }
    SSimSnapshot snap;
    ASSERT_TRUE(m_thread.GetSnapshot(snap));
    EXPECT_EQ(snap.nRecordsTaken, 3u);
    EXPECT_EQ(snap.strLastCommand, "#01vers\r");
    EXPECT_FALSE(snap.bDownloadActive);
}

TEST_F(SimThreadTest, TwoLinesInOneTakeAreOneText)
{
    ASSERT_EQ(m_wizard->AppendOutText("*IDN?\r", 6), 0);
    ASSERT_EQ(m_wizard->AppendOutText("FakeIt\r", 7), 0);
    m_wizard->SetSendEvent();
    EXPECT_EQ(Reply(), "KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n");
    EXPECT_EQ(Reply(500ms), "");
}

TEST_F(SimThreadTest, WakeUpWithNothingToTakeLeavesThePendingAnswer)
{
    // A line taken together with the one before leaves the event set; the
    // extra wake-up finds an empty buffer and must not spoil the answer.
    Send("FakeIt\r");
    auto until = std::chrono::steady_clock::now() + 3s;
    while (m_wizard->OutTextLength() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(m_wizard->OutTextLength(), 0);  // taken
    m_wizard->SetSendEvent();
    EXPECT_EQ(Reply(), ">\r\n");
    EXPECT_EQ(Reply(500ms), "");
}

TEST_F(SimThreadTest, MultiLineAnswerComesOneLinePerStep)
{
    Send("g\r\n");
    std::vector<std::string> got;
    for (int i = 0; i < 6; ++i)
        got.push_back(Reply());
    EXPECT_EQ(got, (std::vector<std::string>{">OK\r\n", "Waiting for TPU3 initialization\r\n",
                                             "TPU3 initialization complete\r\n",
                                             "Waiting for TPU5 initialization\r\n",
                                             "TPU5 initialization complete\r\n", ">OK\r\n"}));
}

TEST_F(SimThreadTest, StopEndsARunningAnswerAndDestroysTheMailbox)
{
    Send("system:upgrade:jump\r");
    EXPECT_EQ(Reply(), ">OK\r\n");
    m_thread.Stop(1);
    EXPECT_FALSE(m_thread.IsRunning());
    EXPECT_EQ(g_pSerialSimMMF, nullptr);
    SSimSnapshot snap;
    EXPECT_FALSE(m_thread.GetSnapshot(snap));
    char buffer[128];
    unsigned count = 0;
    m_wizard->TakeInText(buffer, sizeof buffer - 1, &count);  // a line written before the stop
    EXPECT_EQ(Reply(400ms), "");                               // nothing after it
    // The worker starts again over the same block.
    m_thread.Start();
    Send("*IDN?\r");
    EXPECT_EQ(Reply(), "KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n");
}

}  // namespace
