// The simulator's replies on the mailbox when the wizard reads late: the
// erase's "!" must survive the ">OK" that follows it one step later (the
// wizard's link thread sits in the simulated port's 100 ms write pause
// meanwhile), also behind a line not yet taken, and a wizard that reads
// nothing finds no pile of old replies.
#include "platform/Clock.h"
#include "simulator/SimQylThread.h"
#include "transport/mailbox/SerialSimMMF.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class MailboxReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(&m_clock);
        m_thread.Start();
        for (int i = 0; i < 500 && !g_pSerialSimMMF; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_NE(g_pSerialSimMMF, nullptr);
        m_wizard = std::make_unique<CSerialSimMMF>();
        ASSERT_TRUE(m_wizard->IsUsable());
    }
    void TearDown() override
    {
        m_thread.Stop(1);
        m_wizard.reset();
        SetClock(nullptr);
    }
    void Send(const std::string& text)
    {
        ASSERT_EQ(m_wizard->AppendOutText(text.c_str(), static_cast<unsigned>(text.size())), 0);
        m_wizard->SetSendEvent();
    }
    // Waits until the instrument has made `n` reply lines since start.
    void AwaitReplies(unsigned n)
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        SSimSnapshot snap;
        while (std::chrono::steady_clock::now() < until && (!m_thread.GetSnapshot(snap) || snap.nReplies < n))
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(snap.nReplies, n);
    }
    std::string Take(std::chrono::milliseconds limit = 2000ms)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        char buffer[128];
        unsigned count = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (m_wizard->TakeInText(buffer, sizeof buffer - 1, &count) == 0 && count > 0)
                return std::string(buffer, count);
            std::this_thread::sleep_for(1ms);
        }
        return std::string();
    }

    CSystemClock m_clock{4.0};
    CSimQylThread m_thread;
    std::unique_ptr<CSerialSimMMF> m_wizard;
};

TEST_F(MailboxReplies, EraseConfirmationSurvivesALateReader)
{
    Send("#01erase\r");
    AwaitReplies(2);  // "!" and ">OK" are both made, nothing read yet
    EXPECT_EQ(Take(), "!\r\n");
    EXPECT_EQ(Take(), ">OK\r\n");
    // The download has begun: a record is taken.
    Send("@01:10000000214601360121470136007EFE09D2190140\n\r");
    EXPECT_EQ(Take(), "+\r\n");
}

TEST_F(MailboxReplies, ALineWaitingBeforeTheEraseDoesNotCostItsConfirmation)
{
    Send("#01vers\r");
    AwaitReplies(1);  // its answer lies in the buffer, untaken
    Send("#01erase\r");
    AwaitReplies(3);
    EXPECT_EQ(Take(), "PN:7049915-03 VER:1.00 \r\n");
    EXPECT_EQ(Take(), "!\r\n");
    EXPECT_EQ(Take(), ">OK\r\n");
}

TEST_F(MailboxReplies, AReaderThatReadsNothingFindsOnlyTheNewestLines)
{
    Send("g\r\n");  // six lines, one per step
    AwaitReplies(6);
    std::vector<std::string> got;
    for (std::string line = Take(); !line.empty(); line = Take(300ms))
        got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{">OK\r\n", "TPU3 initialization complete\r\n",
                                             "Waiting for TPU5 initialization\r\n",
                                             "TPU5 initialization complete\r\n", ">OK\r\n"}));
}

}  // namespace
