// The shared block and the mailbox on it, across two real processes.
#include "ChildProcess.h"
#include "StepPipe.h"

#include "foundation/MemoryMappedFile.h"
#include "platform/Clock.h"
#include "platform/ipc/SharedSegment.h"
#include "transport/mailbox/SerialSimMMF.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

namespace {

// Gives each test its own namespace for the shared objects and a manual clock, both set before the
// test body makes its first mailbox.
class Mailbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshIpcNamespace(::testing::UnitTest::GetInstance()->current_test_info()->name());
        SetClock(&m_clock);  // the mailbox's stop pauses pass at once
    }
    void TearDown() override
    {
        // The clock is a member of the fixture, so it is withdrawn before it is destroyed.
        SetClock(nullptr);
        unsetenv("VORLANE_IPC_NAMESPACE");
    }
    CManualClock m_clock;
};

bool BlockExists(const std::string& name)
{
    // Opened without O_CREAT, so that asking cannot create the block it asks about.
    int fd = open(CSharedSegment::BlockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Every byte of the block, read under its lock.
std::string BlockBytes(CMemoryMappedFile& f)
{
    std::string bytes;
    if (const char* p = static_cast<const char*>(f.GetBuffer(4096)))
        bytes.assign(p, 4096);
    // Released even when GetBuffer gave null, because the lock is taken in that case too. The
    // result is then empty and cannot pass for 4096 zero bytes.
    f.ReleaseBuffer();
    return bytes;
}

void FillBlock(CMemoryMappedFile& f, char c)
{
    if (char* p = static_cast<char*>(f.GetBuffer(4096)))
        std::memset(p, c, 4096);
    f.ReleaseBuffer();
}

TEST_F(Mailbox, BlockWithoutSizeHasLockOnlyAndSizingTellsWhoCreated)
{
    CMemoryMappedFile a("Blk", 0);
    EXPECT_TRUE(a.IsOpen());
    EXPECT_EQ(a.GetBuffer(0), nullptr);
    a.ReleaseBuffer();
    // SetFileSize answers 1 to the object whose call made the block and 0 to one that finds it
    // there.
    EXPECT_EQ(a.SetFileSize(64), 1);
    CMemoryMappedFile b("Blk", 0);
    EXPECT_EQ(b.SetFileSize(64), 0);
    ASSERT_NE(b.GetBuffer(64), nullptr);
    std::strcpy(static_cast<char*>(b.GetBuffer(64)), "shared");  // re-entrant
    // One release for each GetBuffer above, the nested one included.
    b.ReleaseBuffer();
    b.ReleaseBuffer();
    EXPECT_STREQ(static_cast<char*>(a.GetBuffer(64)), "shared");
    a.ReleaseBuffer();
    CMemoryMappedFile bigger("Blk", 0);
    EXPECT_EQ(bigger.SetFileSize(128), 0);
    EXPECT_EQ(bigger.GetBuffer(128), nullptr);  // existing block is smaller
    bigger.ReleaseBuffer();
}

TEST_F(Mailbox, FirstProgramClearsTheBlockSecondLeavesItAndTextCrosses)
{
    CStepPipe toParent, toChild;
    // The exit code names the check that failed: 1 for a block that was not cleared, 2 for the
    // wait, 3 for the wrong text.
    CChildProcess child([&] {  // plays the simulator, started first
        CSerialSimMMF box;
        // ReadInBuffer and WriteInBuffer do nothing unless this pointer is set, so each process
        // sets its own.
        g_pSerialSimMMF = &box;
        if (BlockBytes(box) != std::string(4096, '\0'))
            return 1;
        box.WriteInBuffer(">OK", "\r\n");
        toParent.Send('w');
        if (!box.WaitSendEvent(INFINITE_WAIT))
            return 2;
        box.ResetSendEvent();
        if (box.ReadOutBuffer() != "*IDN?\r")
            return 3;
        g_pSerialSimMMF = nullptr;
        return 0;
    });
    // Waiting here makes sure that the child is the first user and that its text is in place
    // before the second mailbox is built.
    ASSERT_EQ(toParent.Receive(), 'w');
    CSerialSimMMF wizard;
    g_pSerialSimMMF = &wizard;
    std::string text;
    EXPECT_EQ(wizard.ReadInBuffer(text), 1);  // the construction did not clear it
    EXPECT_EQ(text, ">OK\r\n");
    // The first read took the text, so nothing is left for a second.
    EXPECT_EQ(wizard.ReadInBuffer(text), 0);
    EXPECT_EQ(wizard.AppendOutText("*IDN?\r", 6), 0);
    // Signalled only after the text is in the buffer, since the child reads as soon as it wakes.
    wizard.SetSendEvent();
    // Once the child has ended it has surely read the out buffer, so the length below is settled.
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(wizard.OutTextLength(), 0);  // taken by the other side
    g_pSerialSimMMF = nullptr;
}

TEST_F(Mailbox, ProgramKilledWhileHoldingTheLockDoesNotHangTheOther)
{
    CStepPipe toParent;
    CChildProcess child([&] {
        CSerialSimMMF box;
        g_pSerialSimMMF = &box;
        box.WriteInBuffer("half", "\r\n");
        if (!box.GetBuffer(4096))
            return 1;
        // Sent after the lock is taken, so the kill is bound to hit a process that holds it.
        toParent.Send('l');
        pause();  // killed with the lock held
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'l');
    CSerialSimMMF wizard;  // a second user: the child's objects are not stale
    g_pSerialSimMMF = &wizard;
    EXPECT_EQ(child.Kill(), 128 + SIGKILL);
    // The default action of SIGALRM ends the process if the abandoned lock blocks the calls below.
    // alarm(0) cancels it.
    alarm(20);  // a hang fails the run instead of stalling it
    std::string text;
    EXPECT_EQ(wizard.ReadInBuffer(text), 1);
    EXPECT_EQ(text, "half\r\n");
    EXPECT_EQ(wizard.AppendOutText("x\r", 2), 0);  // and the lock works on
    alarm(0);
    g_pSerialSimMMF = nullptr;
}

// Here no second user exists when the child is killed, unlike in the test before, so the next
// mailbox counts as the first and has to clear what it finds.
TEST_F(Mailbox, ObjectsLeftByAKilledProgramDoNotStopTheNextFromClearing)
{
    for (bool holdLock : {false, true}) {
        SCOPED_TRACE(holdLock ? "killed holding the lock" : "killed idle");
        UseFreshIpcNamespace(holdLock ? "held" : "idle");
        CStepPipe toParent;
        CChildProcess child([&] {
            CSerialSimMMF box;
            // Non-zero bytes and a set event, so that zeros and a clear event later on can only
            // come from a fresh start.
            FillBlock(box, 'x');
            box.SetSendEvent();
            if (holdLock && !box.GetBuffer(4096))
                return 1;
            toParent.Send('f');
            pause();
            return 0;
        });
        ASSERT_EQ(toParent.Receive(), 'f');
        EXPECT_EQ(child.Kill(), 128 + SIGKILL);
        // Makes sure something was left behind; without it, the zeros below would prove nothing.
        ASSERT_TRUE(BlockExists("MMF_SerialSimMMF"));
        alarm(20);
        CSerialSimMMF box;
        EXPECT_EQ(BlockBytes(box), std::string(4096, '\0'));
        EXPECT_FALSE(box.IsSendEventSet());  // made anew, not signalled
        alarm(0);
    }
}

TEST_F(Mailbox, ContentsOutliveOneOwnerAndTheLastOwnerRemovesTheObjects)
{
    CStepPipe toParent, toChild;
    CChildProcess child([&] {
        CSerialSimMMF box;
        g_pSerialSimMMF = &box;
        box.WriteInBuffer("kept", "\r\n");
        toParent.Send('w');
        // Keeps the creator alive until the parent has its own mailbox, so that the block is never
        // without a user.
        return toChild.Receive() == 'q' ? 0 : 1;
    });
    ASSERT_EQ(toParent.Receive(), 'w');
    {
        CSerialSimMMF box;
        g_pSerialSimMMF = &box;
        toChild.Send('q');
        EXPECT_EQ(child.Wait(), 0);  // the creator has gone
        std::string text;
        box.ReadInBuffer(text);
        EXPECT_EQ(text, "kept\r\n");
        g_pSerialSimMMF = nullptr;
        // The creator has gone but this mailbox is still in use. The end of the scope then removes
        // the last user.
        EXPECT_TRUE(BlockExists("MMF_SerialSimMMF"));
    }
    for (const char* name : {"MMF_SerialSimMMF", "mutex.SerialSimMMF", "event.SERIALSIMSENDEVENT"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(BlockExists(name));
        struct stat st;
        EXPECT_NE(stat(CSharedSegment::LockPath(name).c_str(), &st), 0);
    }
}

TEST_F(Mailbox, InBufferWriteIsCutToTheBufferAndKeepsTheLineEnd)
{
    CSerialSimMMF box;
    g_pSerialSimMMF = &box;
    // A mark in the out buffer, which would show a long write running over from the in buffer.
    ASSERT_EQ(box.AppendOutText("Z", 1), 0);
    const std::string longText(3000, 'a');
    box.WriteInBuffer(longText.c_str(), "\r\n");
    std::string text;
    box.ReadInBuffer(text);
    // 2045 of the 3000 characters plus CR LF: the text is shortened, not the line end.
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_EQ(text.substr(2045), "\r\n");
    EXPECT_EQ(box.ReadOutBuffer(), "Z");  // the out buffer was not touched
    // Two replies without a read: the second replaces the first.
    box.WriteInBuffer("first", "\r\n");
    box.WriteInBuffer("second", "\r\n");
    box.ReadInBuffer(text);
    EXPECT_EQ(text, "second\r\n");
    g_pSerialSimMMF = nullptr;
    // Without the program's mailbox the text operations do nothing.
    box.WriteInBuffer("lost", "\r\n");
    // text still held the last reply, so the empty string shows that the call clears it even when
    // it has nothing to give.
    EXPECT_EQ(box.ReadInBuffer(text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(Mailbox, WatcherThreadEmptiesTheOutBufferAfterASendEvent)
{
    CSerialSimMMF box;
    ASSERT_EQ(box.AppendOutText("unread\r", 7), 0);
    box.SetSendEvent();
    box.m_SendThread.Start();
    // Polls for about two seconds of real time at most. Both conditions are waited for, as the
    // thread need not meet them at the same moment; a timeout shows up in the checks below.
    for (int i = 0; i < 2000 && (box.OutTextLength() != 0 || box.IsSendEventSet()); ++i)
        usleep(1000);
    EXPECT_EQ(box.OutTextLength(), 0);
    EXPECT_FALSE(box.IsSendEventSet());
    box.m_SendThread.Stop(1);
    EXPECT_EQ(box.m_SendThread.IsRunning(), 0);
}

}  // namespace
