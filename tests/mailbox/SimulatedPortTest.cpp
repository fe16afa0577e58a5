// The wizard's port driver over the mailbox.
#include "ChildProcess.h"
#include "StepPipe.h"

#include "platform/Clock.h"
#include "platform/ipc/SharedSegment.h"
#include "transport/mailbox/SerialSimMMF.h"
#include "transport/SimulatedPort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

// Drives the simulated serial port through its table of operations, while the test plays the
// simulator by using the shared mailbox behind g_pSerialSimMMF. Opening the port sets that global
// and closing clears it, which TearDown checks after each test. Written text lands in the out
// buffer, and block reads take replies from the in buffer. A manual clock is hooked in before the
// port opens, so that pauses cost no real time and can be measured.
class SimulatedPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshIpcNamespace(::testing::UnitTest::GetInstance()->current_test_info()->name());
        SetClock(&m_clock);
        m_port = OpenSimulatedPort(0, 19200, 'N', 8, 1);
        ASSERT_NE(m_port, nullptr);
    }
    void TearDown() override
    {
        // Null when the open in SetUp, or a reopen inside a test, has failed.
        if (m_port)
            m_port->ops.Close(m_port);
        EXPECT_EQ(g_pSerialSimMMF, nullptr);
        // Unhooked only after the port is closed, and before m_clock is destroyed with the
        // fixture.
        SetClock(nullptr);
        unsetenv("VORLANE_IPC_NAMESPACE");
    }
    // Leaves exactly n characters waiting, whatever was there before. The text goes in through the
    // mailbox and not through the port, so no pause or wake-up of a port write is involved.
    void FillOut(size_t n)
    {
        g_pSerialSimMMF->EraseOutBuffer();
        std::string text(n, 'a');
        ASSERT_EQ(g_pSerialSimMMF->AppendOutText(text.c_str(), static_cast<unsigned>(n)), 0);
    }
    int Write(const char* text) { return m_port->ops.WriteBlock(m_port, text, static_cast<unsigned>(strlen(text))); }

    CManualClock m_clock;
    CommPort* m_port = nullptr;
};

TEST_F(SimulatedPort, BlockWriteAppendsWhenThereIsRoomAndAlwaysWakesTheSimulator)
{
    struct Case {
        size_t held;
        const char* line;
        int result;
    };
    const std::string tooLong(2048, 'b');
    // The out buffer holds 2047 characters: 2037 + 10 just fits, 2038 + 10 is one too many, and
    // 2048 do not fit even into an empty buffer.
    const Case cases[] = {
        {0, "*IDN?\r", 0},
        {2037, "123456789\r", 0},   // exactly fills 2047
        {2038, "123456789\r", -9},
        {2040, "123456789\r", -9},
        {0, tooLong.c_str(), -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " + " << strlen(c.line));
        FillOut(c.held);
        // Cleared first, so that the event found set afterwards comes from this write, also when
        // the write was refused.
        g_pSerialSimMMF->ResetSendEvent();
        const uint32_t before = m_clock.Ticks();
        EXPECT_EQ(Write(c.line), c.result);
        EXPECT_TRUE(g_pSerialSimMMF->IsSendEventSet());
        EXPECT_EQ(m_clock.Ticks() - before, 100u);  // the pause happens either way
        // A refused write must leave the buffer as it was; no part of the line may be appended.
        const size_t expected = c.held + (c.result == 0 ? strlen(c.line) : 0);
        EXPECT_EQ(m_port->ops.TxUsed(m_port), static_cast<int>(expected));
        EXPECT_EQ(m_port->ops.TxFree(m_port), 2047 - static_cast<int>(expected));
    }
    EXPECT_EQ(m_port->nStatus, 0);
}

TEST_F(SimulatedPort, StringWriteReportsAFullOutBufferAlthoughThePortKeepsNoStatus)
{
    // 2040 + 10 is more than 2047. The failure has to come from the result of the write itself,
    // because nStatus stays 0.
    FillOut(2040);
    EXPECT_EQ(WriteString(m_port, "123456789\r", -1), -9);
    EXPECT_EQ(m_port->nStatus, 0);
    g_pSerialSimMMF->EraseOutBuffer();
    EXPECT_EQ(WriteString(m_port, "123456789\r", -1), 0);
}

TEST_F(SimulatedPort, BlockWriteTakesNoMoreThanItsCount)
{
    EXPECT_EQ(m_port->ops.WriteBlock(m_port, "abc\rrest", 4), 0);
    // Reading the out buffer also empties it, so all 2047 places are free afterwards.
    EXPECT_EQ(g_pSerialSimMMF->ReadOutBuffer(), "abc\r");
    EXPECT_EQ(m_port->ops.TxFree(m_port), 2047);
    EXPECT_EQ(m_port->ops.TxUsed(m_port), 0);
}

TEST_F(SimulatedPort, CharacterWritesStopOneShortOfTheFullBuffer)
{
    // From 2045 one character brings it to 2046, and the next is refused although a block write
    // may fill all 2047.
    FillOut(2045);
    EXPECT_EQ(m_port->ops.WriteChar(m_port, 'x'), 0);
    EXPECT_EQ(m_port->ops.TxUsed(m_port), 2046);
    EXPECT_EQ(m_port->ops.WriteChar(m_port, 'y'), -9);
    EXPECT_EQ(m_port->ops.TxUsed(m_port), 2046);
    // Unlike a block write, single characters do not wake the simulator.
    EXPECT_FALSE(g_pSerialSimMMF->IsSendEventSet());
}

TEST_F(SimulatedPort, CharacterReadsServeTheOutBuffer)
{
    ASSERT_EQ(g_pSerialSimMMF->AppendOutText("a\xE9", 2), 0);
    EXPECT_EQ(m_port->ops.PeekChar(m_port), 'a');
    EXPECT_EQ(m_port->ops.ReadChar(m_port), 'a');
    // As a signed char 0xE9 would be -23 and could be taken for an error code; the port must give
    // 233.
    EXPECT_EQ(m_port->ops.PeekChar(m_port), 0xE9);  // 8-bit text, never negative
    EXPECT_EQ(m_port->ops.ReadChar(m_port), 0xE9);
    EXPECT_EQ(m_port->ops.ReadChar(m_port), -8);
    EXPECT_EQ(m_port->ops.PeekChar(m_port), -8);
}

TEST_F(SimulatedPort, BlockReadDeliversTheReplyWithItsLineEndOnce)
{
    char buf[128] = {};
    EXPECT_EQ(m_port->ops.ReadBlock(m_port, buf, 127), -1);
    EXPECT_EQ(m_port->dwCount, 0u);

    g_pSerialSimMMF->WriteInBuffer(">OK", "\r\n");
    EXPECT_EQ(m_port->ops.ReadBlock(m_port, buf, 127), 0);
    // Three characters of the reply plus the two of its line end.
    EXPECT_EQ(m_port->dwCount, 5u);
    EXPECT_STREQ(buf, ">OK\r\n");
    EXPECT_EQ(m_port->ops.ReadBlock(m_port, buf, 127), -1);
    EXPECT_EQ(m_port->dwCount, 0u);

    g_pSerialSimMMF->WriteInBuffer("one", "\r\n");
    // Written before the first reply was read, so it replaces "one" and does not queue behind it.
    g_pSerialSimMMF->WriteInBuffer("two", "\r\n");
    EXPECT_EQ(m_port->ops.ReadBlock(m_port, buf, 127), 0);
    EXPECT_STREQ(buf, "two\r\n");
}

TEST_F(SimulatedPort, BlockReadStopsAtTheCapacityAndKeepsTheRest)
{
    // With the line end there are 202 characters: the first read takes 127, the second the
    // remaining 75.
    const std::string reply(200, 'r');
    g_pSerialSimMMF->WriteInBuffer(reply.c_str(), "\r\n");
    char buf[128];
    std::memset(buf, 0, sizeof buf);
    buf[127] = '#';  // beyond the capacity: must stay
    EXPECT_EQ(m_port->ops.ReadBlock(m_port, buf, 127), 0);
    EXPECT_EQ(m_port->dwCount, 127u);
    EXPECT_EQ(std::string(buf, 127), reply.substr(0, 127));
    EXPECT_EQ(buf[127], '#');
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(m_port->ops.ReadBlock(m_port, buf, 127), 0);
    EXPECT_EQ(m_port->dwCount, 75u);
    EXPECT_EQ(std::string(buf), reply.substr(127) + "\r\n");
}

TEST_F(SimulatedPort, SecondOpenFailsAndReopenAfterCloseKeepsTheOtherSidesBlock)
{
    EXPECT_EQ(OpenSimulatedPort(0, 19200, 'N', 8, 1), nullptr);
    // Without this second user, Close would remove the block and with it the reply that the
    // reopened port is to find. SetFileSize gives 0 here because the block already exists; the
    // test of the block that is not private gets 1 for a new one.
    CMemoryMappedFile simulator("SerialSimMMF", 0);  // the other program keeps it mapped
    ASSERT_EQ(simulator.SetFileSize(4096), 0);
    g_pSerialSimMMF->WriteInBuffer(">", "\r\n");
    EXPECT_EQ(m_port->ops.Close(m_port), 0);
    EXPECT_EQ(g_pSerialSimMMF, nullptr);
    EXPECT_EQ(FirstOpenPort(), nullptr);  // unlinked from the port list
    m_port = OpenSimulatedPort(0, 0, 0, 0, 0);
    ASSERT_NE(m_port, nullptr);
    char buf[128] = {};
    EXPECT_EQ(m_port->ops.ReadBlock(m_port, buf, 127), 0);
    EXPECT_STREQ(buf, ">\r\n");
}

TEST_F(SimulatedPort, OperationsWithoutAMailboxFail)
{
    // Kept and put back at the end, because TearDown closes the port through the same global. The
    // checks between are EXPECTs, which do not leave the test early.
    CSerialSimMMF* box = g_pSerialSimMMF;
    g_pSerialSimMMF = nullptr;
    char buf[16] = {};
    EXPECT_EQ(m_port->ops.WriteBlock(m_port, "x\r", 2), -9);
    EXPECT_EQ(m_port->ops.ReadBlock(m_port, buf, 15), -1);
    EXPECT_EQ(m_port->ops.WriteChar(m_port, 'x'), -1);
    EXPECT_EQ(m_port->ops.ReadChar(m_port), -1);
    EXPECT_EQ(m_port->ops.TxUsed(m_port), -1);
    EXPECT_EQ(m_port->ops.TxFree(m_port), -1);
    // Setting parameters and asking for received characters succeed even without a mailbox.
    EXPECT_EQ(m_port->ops.SetParameters(m_port, 115200, 'N', 8, 1), 0);
    EXPECT_EQ(m_port->ops.RxUsed(m_port), 0);
    g_pSerialSimMMF = box;
}

}  // namespace

namespace {

TEST(SimulatedPortOpen, FailsWhenTheSharedBlockIsNotPrivate)
{
    UseFreshIpcNamespace("spoilt");
    CManualClock clock;
    SetClock(&clock);
    {
        CMemoryMappedFile other("SerialSimMMF", 0);  // another holder keeps it from looking stale
        ASSERT_EQ(other.SetFileSize(4096), 1);
        int fd = open(CSharedSegment::BlockPath("MMF_SerialSimMMF").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The block is spoilt while it is still in use, so the port must refuse to join it and
        // must leave neither a mailbox nor an entry in the port list.
        ASSERT_EQ(fchmod(fd, 0666), 0);
        close(fd);
        EXPECT_EQ(OpenSimulatedPort(0, 19200, 'N', 8, 1), nullptr);
        EXPECT_EQ(g_pSerialSimMMF, nullptr);
        EXPECT_EQ(FirstOpenPort(), nullptr);
    }
    SetClock(nullptr);
    unsetenv("VORLANE_IPC_NAMESPACE");
}

}  // namespace
