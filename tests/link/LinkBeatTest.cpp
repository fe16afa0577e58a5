// The link thread's passes on the manual clock: a fixed 10 ms beat, master
// lines never closer than that however early a pass runs, and a slave line
// sent in the very pass that reads its predecessor's "+".
#include "LinkFixture.h"
#include "TestImages.h"

#include "link/LinkThread.h"

namespace {

bool IsRecordLine(const std::string& bytes)
{
    return !bytes.empty() && (bytes[0] == 'S' || bytes[0] == '@');
}

// A master image long enough to show a beat: 24 data records and the end.
void RegisterLongMasterImage()
{
    static const bool done = [] {
        std::vector<CTestSRecord> records;
        for (uint32_t i = 0; i < 24; ++i)
            records.push_back(S3(0x4000 + 16 * i, 16));
        records.push_back(S7(0x4000));
        RegisterImage("KOLV", "BEAT", PackMaster(static_cast<uint32_t>(records.size()), MasterTextSize(records), records));
        return true;
    }();
    (void)done;
}

}  // namespace

class LinkBeatTest : public LinkTest {
protected:
    // Passes until the engine is idle; each write and read is stamped with
    // the number of the pass it happened in.
    void RunPasses(int limit = 5000)
    {
        beat.BeginBeat();
        for (int n = 0; n < limit && !link.IsIdle(); ++n) {
            ++pass;
            beat.Pass();
        }
    }

    // Record lines written: tick and pass of each.
    struct CLineOut {
        uint32_t tick;
        int pass;
        std::string bytes;
    };

    void WatchWrites()
    {
        port.onWrite = [this](const std::string& bytes) {
            if (!IsRecordLine(bytes))
                return;
            lines.push_back({GetTickCount(), pass, bytes});
            if (reply)
                reply(bytes);
        };
    }

    // The master stream starts after "fla" was answered; what matters here
    // is only the record text.
    void LoadLongMasterImage()
    {
        RegisterLongMasterImage();
        link.Reset();
        ASSERT_EQ(link.BuildSRecordLines("KOLV", "BEAT"), 1) << link.GetLastBuildError();
    }

    CLinkThread beat{link};
    int pass = 0;
    std::vector<CLineOut> lines;
    std::function<void(const std::string&)> reply;  // the instrument's answer to a record line
};

TEST_F(LinkBeatTest, MasterLinesStayTenMsApartWhileTheInstrumentTalks)
{
    LoadLongMasterImage();

    // The instrument answers every line with bytes in pieces, early in the
    // cycle and right before its end, and once it talks on by itself:
    // each piece wakes a pass before the beat is due.
    WatchWrites();
    reply = [this](const std::string&) {
        const uint32_t now = GetTickCount();
        port.ArriveAt(now + 1, "`");
        port.ArriveAt(now + 3, "\r\n");
        port.ArriveAt(now + 9, "x");
    };
    port.ArriveAt(GetTickCount() + 15, "noise\r\n");
    link.StartRecordStream();
    RunPasses();
    ASSERT_EQ(link.IsIdle(), 1);

    const int sent = link.GetLinesSent();
    ASSERT_EQ(lines.size(), static_cast<size_t>(sent));
    ASSERT_GT(sent, 10);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].tick - lines[i - 1].tick, 10u) << "line " << i;
    // The early passes ran (they read the pieces) and sent nothing.
    EXPECT_GE(port.reads.size(), 3 * lines.size());
}

TEST_F(LinkBeatTest, BeatIsCountedFromTheDeadlineNotFromTheEndOfTheWork)
{
    LoadLongMasterImage();

    // Each write takes 4 ms of the cycle, the sixth one 13 ms: longer than
    // a cycle, so one beat is lost.
    WatchWrites();
    // The end record alone is answered, so that the stream is done.
    reply = [this](const std::string& bytes) {
        clock.Advance(lines.size() == 6 ? 13 : 4);
        if (bytes.compare(0, 2, "S7") == 0)
            port.ArriveAt(GetTickCount() + 1, "`\r\n");
    };
    link.StartRecordStream();
    RunPasses();
    ASSERT_EQ(link.IsIdle(), 1);
    ASSERT_GT(lines.size(), 10u);

    // Every line on the beat of the first, none less than 10 ms after its
    // predecessor, and only the lost beat missing.
    const uint32_t first = lines.front().tick;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ((lines[i].tick - first) % 10, 0u) << "line " << i;
        EXPECT_EQ(lines[i].tick - lines[i - 1].tick, i == 6 ? 20u : 10u) << "line " << i;
    }
}

TEST_F(LinkBeatTest, SlaveLineFollowsItsPlusInTheSamePass)
{
    link.SetChannel(3);
    ASSERT_EQ(link.StartSlaveDownload(), 1) << link.GetLastBuildError();
    Cycle();
    port.Reply("!\r\n");
    Cycle();
    ASSERT_EQ(link.IsIdle(), 1);

    // "+" CR LF comes 27 ms after each line (the line and the reply on the
    // wire at 19200 baud), in two pieces, well off the 10 ms beat.
    WatchWrites();
    reply = [this](const std::string&) {
        port.ArriveAt(GetTickCount() + 27, "+");
        port.ArriveAt(GetTickCount() + 28, "\r\n");
    };
    std::vector<uint32_t> plusTicks;
    std::vector<int> plusPasses;
    port.onRead = [&] {
        if (port.reads.back().bytes == "+") {
            plusTicks.push_back(GetTickCount());
            plusPasses.push_back(pass);
        }
    };
    link.StartRecordStream();
    RunPasses();
    ASSERT_EQ(link.IsIdle(), 1);

    ASSERT_EQ(lines.size(), static_cast<size_t>(link.GetLinesSent()));
    ASSERT_GT(lines.size(), 3u);
    ASSERT_GE(plusTicks.size(), lines.size() - 1);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].pass, plusPasses[i - 1]) << "line " << i;
        EXPECT_EQ(lines[i].tick - lines[i - 1].tick, 27u) << "line " << i;
    }
}

TEST_F(LinkBeatTest, StopWakesTheWaitAtOnce)
{
    link.Reset();
    beat.BeginBeat();
    const uint32_t deadline = beat.Deadline();
    beat.m_hWakeEvent.Set();
    beat.Pass();
    EXPECT_LT(GetTickCount(), deadline);
    EXPECT_FALSE(beat.m_hWakeEvent.IsSet());  // taken by the wait
}

TEST_F(LinkBeatTest, IdleEngineWaitsLongAndARequestEndsTheWaitAtOnce)
{
    link.Reset();
    port.ClearEvents();
    link.SetWakeEvent(&beat.m_hWakeEvent);
    beat.BeginBeat();
    const uint32_t start = GetTickCount();
    beat.Pass();
    EXPECT_EQ(GetTickCount() - start, CLinkThread::kIdleWait);

    // The page asks while the link thread waits: the wait ends there.
    bool asked = false;
    port.onWait = [&] {
        if (!asked) {
            asked = true;
            link.RequestIdentity();  // sets the wake event
        }
    };
    const uint32_t before = GetTickCount();
    beat.Pass();
    beat.Pass();
    link.SetWakeEvent(nullptr);
    ASSERT_FALSE(port.Written().empty());
    EXPECT_EQ(port.Written().front(), "*IDN?\r");
    for (const CPortEvent& e : port.events) {
        if (e.kind == 'W') {
            EXPECT_EQ(e.tick, before);
        }
    }
}
