// Record streaming: master streams that run out, slave lines with their
// replies and the 2000 ms re-send rule, failed record writes, and streams
// that must not inherit a re-send from an earlier one.
#include "LinkFixture.h"
#include "TestImages.h"

#include "foundation/LogFile.h"

namespace {

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

}  // namespace

class RecordStreamTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        images = &ShippedTestImages();
    }

    std::vector<std::string> MasterLines() const
    {
        std::vector<std::string> out;
        for (const CTestSRecord& r : images->master)
            out.push_back(MasterLine(r) + "\r");
        return out;
    }
    std::vector<std::string> SlaveLines(int channel) const
    {
        std::vector<std::string> out;
        for (const CTestHexRecord& r : images->slave)
            out.push_back(SlaveLine(channel, r) + "\n\r");
        return out;
    }

    // Slave page order for one channel, up to the first record line sent.
    void BeginSlaveStream(int channel)
    {
        link.SetChannel(channel);
        ASSERT_EQ(link.StartSlaveDownload(), 1) << link.GetLastBuildError();
        Cycle();
        ASSERT_EQ(link.TestFlag(OP_SLAVE_ERASE, LINK_AWAITING), 1);
        port.Reply("!\r");
        Cycle();
        ASSERT_EQ(link.IsIdle(), 1);
        port.ClearEvents();
        link.StartRecordStream();
        Cycle();
        ASSERT_EQ(link.TestFlag(OP_SEND_RECORDS, LINK_AWAITING), 1);
    }

    // Answers "+" until the end record has gone out, unanswered.
    void SendAllButTheLastAnswer()
    {
        while (link.GetLinesSent() < static_cast<int>(images->slave.size())) {
            port.Reply("+\r");
            Cycle();
        }
    }

    const CShippedTestImages* images = nullptr;
};

TEST_F(RecordStreamTest, MasterStreamRunsOutWithLinesSentOneBelowTheCount)
{
    g_Log.EnsureOpen();
    size_t progressBefore = CountOf(ReadFile(g_Log.OpenPath()), "Download in Progress");

    link.Reset();
    ASSERT_EQ(link.StartMasterDownload(), 1) << link.GetLastBuildError();
    EXPECT_EQ(link.GetLinesSent(), 0);
    Cycle();
    EXPECT_EQ(port.Written(), std::vector<std::string>{"fla\r"});
    port.Reply("Send S-records now\r");
    Cycle();
    ASSERT_EQ(link.IsIdle(), 1);

    port.ClearEvents();
    link.StartRecordStream();
    Cycle();
    EXPECT_EQ(link.QuietTrace(), 1);
    EXPECT_EQ(link.AnyAwaited(), 0);  // master lines await nothing
    port.Reply(">ERROR\r");           // read and dropped: nothing is awaited
    for (size_t i = 1; i < images->master.size(); ++i) {
        EXPECT_EQ(link.AnyAwaited(), 0) << i;
        Cycle();
    }
    EXPECT_EQ(port.Written(), MasterLines());
    // Every line is out; the stream waits to hear the instrument once more.
    EXPECT_EQ(link.TestFlag(OP_SEND_RECORDS, LINK_AWAITING), 1);
    EXPECT_EQ(link.IsStreamComplete(), 0);
    port.Reply(">ERROR\r");  // any word will do: master replies are not examined
    int cycles = RunUntilIdle(50);
    EXPECT_LT(cycles, 50);

    EXPECT_EQ(port.Written(), MasterLines());
    EXPECT_EQ(link.IsStreamComplete(), 1);
    EXPECT_EQ(link.GetLinesSent(), static_cast<int>(images->master.size()));
    EXPECT_EQ(link.GetRecordCount(), link.GetLinesSent() + 1);
    EXPECT_EQ(link.QuietTrace(), 0);
    // The progress line is logged for the first three passes only.
    EXPECT_EQ(CountOf(ReadFile(g_Log.OpenPath()), "Download in Progress") - progressBefore, 3u);
}

// A flash monitor that says nothing after the master's end record may
// still boot the new firmware: the silence is noted in the log, and the
// stream ends without a time-out (the version the master reports after its
// boot decides, on the page).
TEST_F(RecordStreamTest, MasterStreamUnansweredAfterTheEndRecordEndsWithANote)
{
    ASSERT_EQ(link.StartMasterDownload(), 1);
    link.ClearFlag(OP_START_DOWNLOAD, LINK_REQUESTED);
    link.StartRecordStream();
    for (size_t i = 0; i < images->master.size(); ++i)
        Cycle();
    ASSERT_EQ(port.Written(), MasterLines());
    const size_t logBefore = ReadFile(g_Log.OpenPath()).size();
    const uint32_t last = link.LastSendTick();
    while (clock.Ticks() - last <= CInstrumentLink::kEndRecordQuiet) {
        EXPECT_EQ(link.IsIdle(), 0);
        EXPECT_EQ(link.IsStreamComplete(), 0);
        Cycle();
    }
    RunUntilIdle(5);
    EXPECT_EQ(link.IsIdle(), 1);
    EXPECT_EQ(link.HasTimedOut(), 0);
    EXPECT_EQ(link.IsStreamComplete(), 1);
    EXPECT_EQ(link.EndRecordUnanswered(), 1);
    EXPECT_EQ(port.Written(), MasterLines());  // nothing more was sent
    EXPECT_NE(ReadFile(g_Log.OpenPath()).substr(logBefore).find(
                  "Note: the flash monitor said nothing within 5000 ms after the end record"),
              std::string::npos);
    // A new stream starts without the note.
    ASSERT_EQ(link.StartMasterDownload(), 1);
    EXPECT_EQ(link.EndRecordUnanswered(), 0);
}

TEST_F(RecordStreamTest, MasterLineEndsInCrAndLinesGoOutOnePerCycle)
{
    ASSERT_EQ(link.StartMasterDownload(), 1);
    link.ClearFlag(OP_START_DOWNLOAD, LINK_REQUESTED);
    link.StartRecordStream();
    for (size_t i = 0; i < images->master.size(); ++i) {
        Cycle();
        ASSERT_EQ(port.Written().size(), i + 1);
    }
    EXPECT_EQ(port.Written().front(), MasterLine(images->master.front()) + "\r");
}

// A record write that fails is repeated on the next pass, counted once,
// and no line is skipped (master and slave).
TEST_F(RecordStreamTest, FailedRecordWriteRepeatsTheSameLine)
{
    ASSERT_EQ(link.StartMasterDownload(), 1);
    link.ClearFlag(OP_START_DOWNLOAD, LINK_REQUESTED);
    link.StartRecordStream();
    Cycle();           // line 1
    port.nFailWrites = 1;
    Cycle();           // line 2 fails
    EXPECT_EQ(link.GetLinesSent(), 2);
    port.nTxBusy = 1;  // line 2 again: the queue is still busy
    Cycle();
    RunUntilIdle(50);
    EXPECT_EQ(port.Written(), MasterLines());
    EXPECT_EQ(link.GetLinesSent(), static_cast<int>(images->master.size()));

    link.Reset();
    BeginSlaveStream(7);
    port.Reply("+\r");
    port.nFailWrites = 1;
    Cycle();  // "+" taken, line 2 fails: nothing awaited, request stays
    EXPECT_EQ(link.AnyAwaited(), 0);
    EXPECT_EQ(link.TestFlag(OP_SEND_RECORDS, LINK_REQUESTED), 1);
    Cycle();  // line 2 again
    std::vector<std::string> expected = SlaveLines(7);
    ASSERT_EQ(port.Written().size(), 2u);
    EXPECT_EQ(port.Written()[0], expected[0]);
    EXPECT_EQ(port.Written()[1], expected[1]);
    EXPECT_EQ(link.GetLinesSent(), 2);
}

// A port that takes a few bytes at a time: each line is continued with its
// rest, never sent again whole, and nothing comes in between; the latched
// "Buffer full" of a short write stops nothing.
TEST_F(RecordStreamTest, LineTakenInPartIsContinuedWithItsRest)
{
    auto joined = [](const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& l : lines)
            all += l;
        return all;
    };
    port.nTakeAtMost = 4;
    link.RequestIdentity();
    Cycle();
    EXPECT_EQ(port.Written(), std::vector<std::string>{"*IDN"});
    Cycle();  // the rest in the next pass, though a reply is awaited
    EXPECT_EQ(port.Written(), (std::vector<std::string>{"*IDN", "?\r"}));
    port.Reply("KELDMORE, QOR40-15, 123123123, 1.08-1.02\r");
    RunUntilIdle(10);
    ASSERT_EQ(link.IsIdle(), 1);

    // Master: the lines follow each other byte for byte.
    port.nTakeAtMost = 7;
    ASSERT_EQ(link.StartMasterDownload(), 1);
    link.ClearFlag(OP_START_DOWNLOAD, LINK_REQUESTED);
    port.ClearEvents();
    link.StartRecordStream();
    for (int i = 0; i < 2000 && link.TestFlag(OP_SEND_RECORDS, LINK_AWAITING) == 0; ++i)
        Cycle();
    port.Reply(">\r");
    RunUntilIdle(50);
    EXPECT_EQ(port.Bytes(), joined(MasterLines()));
    for (const std::string& w : port.Written())
        EXPECT_LE(w.size(), 7u);
    EXPECT_EQ(link.IsStreamComplete(), 1);
    EXPECT_EQ(link.GetLinesSent(), static_cast<int>(images->master.size()));

    // Slave: the "+" comes once the whole line is in.
    link.Reset();
    port.nTakeAtMost = 0;
    link.SetChannel(3);
    ASSERT_EQ(link.StartSlaveDownload(), 1);
    Cycle();
    port.Reply("!\r");
    Cycle();
    ASSERT_EQ(link.IsIdle(), 1);
    port.ClearEvents();
    port.nTakeAtMost = 5;
    std::string line;
    port.onWrite = [&](const std::string& bytes) {
        line += bytes;
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\n\r") == 0) {
            port.Reply("+\r\n");
            line.clear();
        }
    };
    link.StartRecordStream();
    RunUntilIdle(2000);
    port.onWrite = nullptr;
    EXPECT_EQ(port.Bytes(), joined(SlaveLines(3)));
    EXPECT_EQ(link.IsStreamComplete(), 1);
    EXPECT_EQ(link.GetLinesSent(), static_cast<int>(images->slave.size()));
}

// No reply for more than 2000 ms: the same line again, four times in a row;
// the fifth time-out only resets the counter, the cycle after it re-sends.
TEST_F(RecordStreamTest, SlaveLineIsResentAfter2000msAndTheCounterRoundsOver)
{
    BeginSlaveStream(2);
    const std::string line1 = SlaveLines(2)[0];
    EXPECT_EQ(port.Written(), std::vector<std::string>{line1});
    EXPECT_EQ(link.GetLinesSent(), 1);

    clock.Advance(2000 - 10);  // exactly 2000 ms since the send: not yet
    Cycle();
    EXPECT_EQ(port.Written().size(), 1u);

    for (int resend = 1; resend <= 4; ++resend) {
        clock.Set(link.LastSendTick() + 2001);
        Cycle();
        ASSERT_EQ(port.Written().size(), static_cast<size_t>(1 + resend));
        EXPECT_EQ(port.Written().back(), line1);
        EXPECT_EQ(link.GetResendCount(), resend);
        EXPECT_EQ(link.GetResendFlag(), 1);
        EXPECT_EQ(link.HasTimedOut(), 0);  // each re-send restamps the tick
    }
    clock.Set(link.LastSendTick() + 2001);
    Cycle();  // counter above 3: reset, nothing sent
    EXPECT_EQ(port.Written().size(), 5u);
    EXPECT_EQ(link.GetResendCount(), 0);
    EXPECT_EQ(link.GetResendFlag(), 0);
    Cycle();  // the stamp is old still: next round begins at once
    EXPECT_EQ(port.Written().size(), 6u);
    EXPECT_EQ(port.Written().back(), line1);
    EXPECT_EQ(link.GetResendCount(), 1);
    EXPECT_EQ(link.GetLinesSent(), 1);

    port.Reply("+\r");
    Cycle();
    EXPECT_EQ(port.Written().back(), SlaveLines(2)[1]);
    EXPECT_EQ(link.GetResendFlag(), 0);
    EXPECT_EQ(link.GetResendCount(), 0);
}

// An instrument that stops answering mid-stream is a failure the page can
// see: re-sends alone, or writes that never get out, are no progress.
TEST_F(RecordStreamTest, StreamWithoutProgressTimesOut)
{
    BeginSlaveStream(3);
    port.Reply("+\r");
    Cycle();  // line 2 out; from here on nothing answers
    const uint32_t answered = clock.Ticks();
    while (clock.Ticks() - answered <= 20000) {
        EXPECT_EQ(link.HasTimedOut(), 0);
        clock.Set(link.LastSendTick() + 2001);
        Cycle();
    }
    EXPECT_GT(port.Written().size(), 4u);  // it kept re-sending meanwhile
    EXPECT_EQ(link.HasTimedOut(), 1);
    port.Reply("+\r");
    Cycle();  // an answer after all: the stream goes on
    EXPECT_EQ(link.HasTimedOut(), 0);

    link.Reset();
    ASSERT_EQ(link.StartMasterDownload(), 1);
    link.ClearFlag(OP_START_DOWNLOAD, LINK_REQUESTED);
    link.StartRecordStream();
    Cycle();  // line 1 out, 10 ms pass
    port.nTxBusy = 1000000;  // nothing leaves the computer any more
    clock.Advance(19980);
    Cycle();  // 20000 ms since line 1
    EXPECT_EQ(link.HasTimedOut(), 0);
    clock.Advance(1);
    EXPECT_EQ(link.HasTimedOut(), 1);
    EXPECT_EQ(link.AnyAwaited(), 0);
}

// A line the instrument refuses every time is never skipped: it goes again
// and again, and the stream times out instead of running on.
TEST_F(RecordStreamTest, LineRefusedForEverTimesOutWithoutSkipping)
{
    BeginSlaveStream(4);
    const uint32_t start = clock.Ticks();
    for (int i = 0; i < 150; ++i) {  // 15 s of refusals
        EXPECT_EQ(link.HasTimedOut(), 0);
        port.Reply("-\r");
        Cycle();
        clock.Advance(90);
    }
    while (!link.HasTimedOut() && clock.Ticks() - start < 30000) {
        port.Reply("-\r");
        Cycle();
        clock.Advance(90);
    }
    EXPECT_EQ(link.HasTimedOut(), 1);
    EXPECT_GE(clock.Ticks() - start, 19900u);
    EXPECT_LE(clock.Ticks() - start, 20100u);
    EXPECT_GT(port.Written().size(), 100u);
    for (const std::string& w : port.Written())
        ASSERT_EQ(w, SlaveLines(4)[0]);
    EXPECT_EQ(link.GetLinesSent(), 1);
}

TEST_F(RecordStreamTest, SlaveRepliesToRecordLines)
{
    const std::vector<std::string> lines = SlaveLines(2);

    BeginSlaveStream(2);
    port.Reply("+\r\n");
    Cycle();
    ASSERT_EQ(port.Written().size(), 2u);
    EXPECT_EQ(port.Written()[1], lines[1]);

    // ETX is ignored; a refused line ("-") is sent again, not skipped,
    // and counted once.
    port.Reply("\x03\r");
    Cycle();
    EXPECT_EQ(port.Written().size(), 2u);
    port.Reply("-\r");
    Cycle();
    ASSERT_EQ(port.Written().size(), 3u);
    EXPECT_EQ(port.Written()[2], lines[1]);
    EXPECT_EQ(link.GetLinesSent(), 2);
    port.Reply("+\r");
    Cycle();
    ASSERT_EQ(port.Written().size(), 4u);
    EXPECT_EQ(port.Written()[3], lines[2]);

    // "-" while a re-send is pending repeats the line too.
    clock.Set(link.LastSendTick() + 2001);
    Cycle();
    ASSERT_EQ(port.Written().size(), 5u);
    port.Reply("-\r");
    Cycle();
    ASSERT_EQ(port.Written().size(), 6u);
    EXPECT_EQ(port.Written()[5], lines[2]);

}

// A record line is passed only by a line that is "+" alone (refused by "-"
// alone) once line ends, blanks and NUL bytes are left out; noise holding a
// "+" is no answer, and the line goes again after 2000 ms.
TEST_F(RecordStreamTest, OnlyAPlusAlonePassesARecordLine)
{
    enum Outcome { PASSED, REFUSED, NO_ANSWER };
    const struct Row {
        std::string line;
        Outcome outcome;
    } rows[] = {
        {"+", PASSED},
        {"+\r", PASSED},
        {" +\r", PASSED},
        {"\t+ \r\n", PASSED},
        {std::string("\0+\0\r", 4), PASSED},
        {"-\r", REFUSED},
        {" - \r", REFUSED},
        {"\x9a\xc3+\x07\xe1\r\n", NO_ANSWER},
        {"\x9a\xc3+\x07", NO_ANSWER},
        {"-+\r", NO_ANSWER},
        {"+-\r", NO_ANSWER},
        {"em>+\r", NO_ANSWER},
        {"+*\r", NO_ANSWER},
        {"++\r", NO_ANSWER},
        {"+ +\r", NO_ANSWER},
        {"OK+\r", NO_ANSWER},
        {"+\x03\r", NO_ANSWER},
        {"\x9a-\r", NO_ANSWER},
        {"--\r", NO_ANSWER},
        {"!\r", NO_ANSWER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(PrintableLine(row.line));
        link.Reset();
        BeginSlaveStream(2);
        const std::vector<std::string> lines = SlaveLines(2);
        port.Reply(row.line);
        Cycle();
        switch (row.outcome) {
        case PASSED:
            ASSERT_EQ(port.Written().size(), 2u);
            EXPECT_EQ(port.Written()[1], lines[1]);
            EXPECT_EQ(link.GetLinesSent(), 2);
            break;
        case REFUSED:
            ASSERT_EQ(port.Written().size(), 2u);
            EXPECT_EQ(port.Written()[1], lines[0]);
            EXPECT_EQ(link.GetLinesSent(), 1);
            break;
        case NO_ANSWER:
            EXPECT_EQ(port.Written().size(), 1u);
            EXPECT_EQ(link.TestFlag(OP_SEND_RECORDS, LINK_AWAITING), 1);
            // Not taken for an answer: the same line again, never the next.
            clock.Set(link.LastSendTick() + 2001);
            Cycle();
            ASSERT_EQ(port.Written().size(), 2u);
            EXPECT_EQ(port.Written()[1], lines[0]);
            EXPECT_EQ(link.GetLinesSent(), 1);
            break;
        }
    }
}

// The trace of a slave stream: each reply's rule and its effect, and the
// re-send of a line left unanswered.
TEST_F(RecordStreamTest, TraceFollowsTheSlaveStream)
{
    g_Log.EnsureOpen();
    link.SetTrace(1);
    BeginSlaveStream(2);
    const std::string before = ReadFile(g_Log.OpenPath());
    port.Reply("+\r");
    Cycle();
    port.Reply("*\r");  // before the last line: no end
    Cycle();
    port.Reply("-\r");
    Cycle();
    clock.Set(link.LastSendTick() + 2345);
    Cycle();
    link.SetTrace(0);
    const std::string log = ReadFile(g_Log.OpenPath()).substr(before.size());
    const char* const expected[] = {
        "Trace: RX \"+\\r\" -> OP_SEND_RECORDS (record stream) by rule \"+\" as the whole line: record line acknowledged",
        "Trace: RX \"*\\r\" -> OP_SEND_RECORDS (record stream) by rule \"*\": ignored: an end marker before the "
        "last record line",
        "Trace: RX \"-\\r\" -> OP_SEND_RECORDS (record stream) by rule \"-\" as the whole line: record line refused: it goes again",
        "Trace: record line 2 unanswered for 2345 ms: re-send 1",
    };
    size_t at = 0;
    for (const char* line : expected) {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << log;
        if (found != std::string::npos)
            at = found;
    }
}

TEST_F(RecordStreamTest, SlaveStreamEndsWhenTheImageRunsOut)
{
    BeginSlaveStream(5);
    for (size_t i = 1; i < images->slave.size(); ++i) {
        port.Reply("+\r");
        Cycle();
    }
    port.Reply("+\r");
    Cycle();
    EXPECT_EQ(link.IsIdle(), 1);
    EXPECT_EQ(port.Written(), SlaveLines(5));
    EXPECT_EQ(link.GetLinesSent(), link.GetRecordCount());
}

// An end marker before the end record went out is no end: the line still
// wants its "+" and goes again after 2000 ms. After the end record, "*" ends
// the stream at once, 69 ms later; the other two stop it and the 2000 ms
// rule lets the engine go idle with nothing more sent.
TEST_F(RecordStreamTest, EndMarkersEndTheStreamOnlyAfterTheEndRecord)
{
    struct Case {
        const char* marker;
        bool atOnce;
    } cases[] = {
        {"*\r", true},
        {"x*", true},
        {"Starting address 0000\r", false},
        {"S Record End detected\r", false},
    };
    g_Log.EnsureOpen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        link.Reset();
        BeginSlaveStream(2);
        const std::vector<std::string> lines = SlaveLines(2);
        port.Reply(c.marker);
        uint32_t before = clock.Ticks();
        link.ReceiveStep();
        EXPECT_EQ(clock.Ticks(), before);
        EXPECT_EQ(link.TestFlag(OP_SEND_RECORDS, LINK_REQUESTED), 1);
        EXPECT_EQ(link.TestFlag(OP_SEND_RECORDS, LINK_AWAITING), 1);
        clock.Set(link.LastSendTick() + 2001);
        Cycle();
        ASSERT_EQ(port.Written().size(), 2u);
        EXPECT_EQ(port.Written()[1], lines[0]);

        SendAllButTheLastAnswer();
        ASSERT_EQ(port.Written().back(), lines.back());
        const size_t written = port.Written().size();
        EXPECT_EQ(link.IsStreamComplete(), 0);
        port.Reply(c.marker);
        before = clock.Ticks();
        link.ReceiveStep();
        if (c.atOnce) {
            EXPECT_EQ(clock.Ticks() - before, 69u);
            EXPECT_EQ(link.IsIdle(), 1);
        } else {
            EXPECT_EQ(link.TestFlag(OP_SEND_RECORDS, LINK_REQUESTED), 0);
            EXPECT_EQ(link.TestFlag(OP_SEND_RECORDS, LINK_AWAITING), 1);
            EXPECT_GE(RunUntilIdle(400), 190);
        }
        EXPECT_EQ(link.IsStreamComplete(), 1);
        link.SendStep();
        EXPECT_EQ(port.Written().size(), written);

        // The next channel's commands follow without a Reset: traced again.
        const size_t tracedBefore = CountOf(ReadFile(g_Log.OpenPath()), "TX: #03vers\\r");
        link.SetChannel(3);
        link.RequestSlaveVersion();
        Cycle();
        EXPECT_EQ(CountOf(ReadFile(g_Log.OpenPath()), "TX: #03vers\\r") - tracedBefore, 3u);
    }
}

// A stream never begins with a re-send left from an earlier stream: the
// next channel's first pass takes its own first line, and a slow reply to
// another operation is left alone by the 2000 ms rule.
TEST_F(RecordStreamTest, NextChannelDoesNotInheritAStaleResend)
{
    BeginSlaveStream(2);
    SendAllButTheLastAnswer();
    port.Reply("S Record End detected\r");
    RunUntilIdle(400);
    ASSERT_EQ(link.IsIdle(), 1);
    EXPECT_EQ(link.GetResendFlag(), 1);  // set by the rule as it went idle

    // Channel 3: upgrade, then a slow erase reply (5 s).
    link.Reset();
    link.SetChannel(3);
    link.RequestSlaveUpgrade();
    Cycle();
    port.Reply("$\r");
    Cycle();
    ASSERT_EQ(link.StartSlaveDownload(), 1);
    EXPECT_EQ(link.GetResendFlag(), 0);
    Cycle();  // erase sent
    ASSERT_EQ(link.TestFlag(OP_SLAVE_ERASE, LINK_AWAITING), 1);
    int cyclesWithResend = 0;
    for (int i = 0; i < 500; ++i) {
        Cycle();
        cyclesWithResend += link.GetResendFlag() || link.GetResendCount();
    }
    EXPECT_EQ(cyclesWithResend, 0);
    EXPECT_EQ(link.TestFlag(OP_SLAVE_ERASE, LINK_AWAITING), 1);
    port.Reply("!\r");
    Cycle();
    ASSERT_EQ(link.IsIdle(), 1);

    // A stale flag set by hand is cleared when the stream is requested.
    link.SetResend(1, 2);
    port.ClearEvents();
    link.StartRecordStream();
    Cycle();
    EXPECT_EQ(port.Written(), std::vector<std::string>{SlaveLines(3)[0]});
    EXPECT_EQ(link.GetLinesSent(), 1);
    EXPECT_EQ(link.GetResendCount(), 0);
}
