// Flag sets, time-outs, the send actions of every operation and the replies
// that complete them, on a scripted port and a manual clock.
#include "LinkFixture.h"
#include "TestImages.h"

#include "link/LinkProtocol.h"
#include "link/OperationCatalogue.h"
#include "link/LinkThread.h"
#include "foundation/LogFile.h"
#include "platform/Profile.h"
#include "tests/support/StoredProfile.h"
#include "platform/WaitCursor.h"
#include "tests/support/DecimalCommaLocale.h"

#include <cstdio>
#include <future>

#include <stdexcept>
#include <thread>

namespace {

struct Sent {
    uint32_t offset;  // ms after the send step began
    std::string bytes;
};

std::vector<Sent> WritesSince(const CScriptedPort& port, uint32_t start)
{
    std::vector<Sent> out;
    for (const CPortEvent& e : port.events)
        if (e.kind == 'W')
            out.push_back({e.tick - start, e.bytes});
    return out;
}

void ExpectWrites(const std::vector<Sent>& actual, const std::vector<Sent>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].bytes, expected[i].bytes) << "write " << i;
        EXPECT_EQ(actual[i].offset, expected[i].offset) << "write " << i << " " << expected[i].bytes;
    }
}

}  // namespace

TEST_F(LinkTest, FlagIndexOutsideTheSetsThrows)
{
    for (int op : {-1, 14, 100}) {
        EXPECT_THROW(link.SetFlag(op, LINK_REQUESTED), std::out_of_range) << op;
        EXPECT_THROW(link.TestFlag(op, LINK_AWAITING), std::out_of_range) << op;
        EXPECT_THROW(link.ClearFlag(op, LINK_AWAITING), std::out_of_range) << op;
    }
    // A throwing call must not leave the lock held: another thread can take it.
    std::thread other([this] { link.RequestIdentity(); });
    other.join();
    EXPECT_EQ(link.TestFlag(OP_IDENTIFY, LINK_REQUESTED), 1);
}

TEST_F(LinkTest, FindFirstFlagAndIdle)
{
    EXPECT_EQ(link.FindFirstFlag(LINK_REQUESTED), -1);
    EXPECT_EQ(link.IsIdle(), 1);
    link.SetFlag(13, LINK_REQUESTED);
    link.SetFlag(7, LINK_REQUESTED);
    EXPECT_EQ(link.FindFirstFlag(LINK_REQUESTED), 7);
    EXPECT_EQ(link.AnyAwaited(), 0);
    EXPECT_EQ(link.IsIdle(), 0);
    link.ClearFlag(7, LINK_REQUESTED);
    link.ClearFlag(13, LINK_REQUESTED);
    link.SetFlag(12, LINK_AWAITING);
    EXPECT_EQ(link.AnyAwaited(), 1);
    EXPECT_EQ(link.IsIdle(), 0);
}

TEST_F(LinkTest, HasTimedOutIsStrictAndSurvivesTheTickWrap)
{
    struct Case {
        const char* name;
        uint32_t stamp, elapsed;
        bool awaiting;
        int expected;
    } cases[] = {
        {"exactly 20000", 5000, 20000, true, 0},
        {"20001", 5000, 20001, true, 1},
        {"nothing awaited", 5000, 50000, false, 0},
        {"across the wrap, 20000", 0xFFFFF000u, 20000, true, 0},
        {"across the wrap, 20001", 0xFFFFF000u, 20001, true, 1},
        {"stamp just below the wrap", 0xFFFFFFFFu, 1, true, 0},
    };
    for (const Case& c : cases) {
        clock.Set(c.stamp);
        link.Reset();
        if (c.awaiting)
            link.SetFlag(OP_IDENTIFY, LINK_AWAITING);
        clock.Advance(c.elapsed);
        EXPECT_EQ(link.HasTimedOut(), c.expected) << c.name;
    }
}

TEST_F(LinkTest, ResetClearsTheSetsAndKeepsTheRest)
{
    link.SetChannel(5);
    link.AddUpgradeFlags(2);
    link.AddUpgradeFlags(8);
    link.SetResend(1, 2);
    link.SetFlag(OP_SLAVE_BOOT, LINK_REQUESTED);
    link.SetFlag(OP_SLAVE_ERASE, LINK_AWAITING);
    port.Reply("stale");
    clock.Advance(777);
    link.Reset();
    EXPECT_EQ(link.IsIdle(), 1);
    EXPECT_EQ(link.LastSendTick(), clock.Ticks());
    EXPECT_EQ(link.IsSlaveImage(), 0);
    EXPECT_EQ(link.GetChannel(), 5);
    EXPECT_EQ(link.GetResendFlag(), 1);
    EXPECT_EQ(link.GetResendCount(), 2);
    int flags = 0;
    link.GetUpgradeFlags(flags);
    EXPECT_EQ(flags, 10);
    // The purge drained what had been received and cleared the transmit side.
    EXPECT_TRUE(port.rx.empty());
    ASSERT_FALSE(port.events.empty());
    EXPECT_EQ(port.events.back().kind, 'C');
}

// Exact bytes, order and pauses of each send action, and the flags after it.
TEST_F(LinkTest, SendActionsOfEveryOperation)
{
    const std::string bootFrame2 = std::string("\x01") + "020AD3" + "\x03";
    struct Case {
        const char* name;
        int op;
        int channel;
        bool simulated;
        std::vector<Sent> writes;
        int awaited;  // -1: nothing
    } cases[] = {
        {"identity", OP_IDENTIFY, 1, false, {{0, "*IDN?\r"}}, OP_IDENTIFY},
        {"boot prompt, real port", OP_BOOT_PROMPT, 1, false, {}, OP_BOOT_PROMPT_REPLY},
        {"boot prompt, simulated", OP_BOOT_PROMPT, 1, true, {{0, "FakeIt\r"}}, OP_BOOT_PROMPT_REPLY},
        {"flash monitor", OP_ENTER_FMON, 1, false, {{0, "\x01\x03\x01"}}, OP_ENTER_FMON_REPLY},
        {"start download", OP_START_DOWNLOAD, 1, false, {{0, "fla\r"}}, OP_START_DOWNLOAD},
        {"slave upgrade, channel 3", OP_SLAVE_UPGRADE, 3, false,
         {{2000, "SYST03:UPGRADE\r"}, {6000, "SYST03:UPGRADE\r"}, {8000, "#03vers\r"}, {10000, "#03vers\r"}},
         OP_SLAVE_UPGRADE_REPLY},
        {"slave upgrade, channel 26", OP_SLAVE_UPGRADE, 26, false,
         {{2000, "SYST26:UPGRADE\r"}, {6000, "SYST26:UPGRADE\r"}, {8000, "#1avers\r"}, {10000, "#1avers\r"}},
         OP_SLAVE_UPGRADE_REPLY},
        {"slave boot, real port, channel 2", OP_SLAVE_BOOT, 2, false,
         {{0, "\x03"}, {0, bootFrame2}, {1000, "\x03"}, {1000, bootFrame2}}, -1},
        {"slave boot, simulated", OP_SLAVE_BOOT, 2, true, {{0, "slaveboots\r"}, {1000, "slaveboots\r"}},
         OP_SLAVE_BOOT_REPLY},
        {"slave version, channel 10", OP_SLAVE_VERSION, 10, false,
         {{0, "#0avers\r"}, {1000, "#0avers\r"}, {1100, "#0avers\r"}}, OP_SLAVE_VERSION_REPLY},
        {"slave version, channel 26", OP_SLAVE_VERSION, 26, false,
         {{0, "#1avers\r"}, {1000, "#1avers\r"}, {1100, "#1avers\r"}}, OP_SLAVE_VERSION_REPLY},
        {"slave erase, channel 10", OP_SLAVE_ERASE, 10, false, {{0, "#0aerase\r"}}, OP_SLAVE_ERASE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pfnOpenPort = c.simulated ? &OpenSimulatedPort : &CScriptedPort::Open;
        link.Reset();
        port.ClearEvents();
        link.SetChannel(c.channel);
        link.SetFlag(c.op, LINK_REQUESTED);
        uint32_t start = clock.Ticks();
        link.SendStep();
        ExpectWrites(WritesSince(port, start), c.writes);
        EXPECT_EQ(link.LastSendTick(), start);
        EXPECT_EQ(link.TestFlag(c.op, LINK_REQUESTED), 0);
        EXPECT_EQ(link.FindFirstFlag(LINK_AWAITING), c.awaited);
        EXPECT_EQ(link.IsIdle(), c.awaited < 0 ? 1 : 0);
    }
}

TEST_F(LinkTest, SlaveBootFramePurgesFirstAndIsKeptInTheCommandBuffer)
{
    EXPECT_EQ(ByteToHex(0x0A), "0A");
    EXPECT_EQ(ByteToHex(0x1FF), "FF");
    EXPECT_EQ(SlaveBootFrame(31), std::string("\x01") + "1F0A" + ByteToHex(0x31 + 0x46 + 0x30 + 0x41) + "\x03");
    link.SetChannel(2);
    port.Reply("garbage before the boot");
    link.RequestSlaveBoot();
    link.SendStep();
    EXPECT_STREQ(link.Command(), "\x01" "020AD3" "\x03");
    ASSERT_GE(port.events.size(), 3u);
    EXPECT_EQ(port.events[0].kind, 'C');
    EXPECT_EQ(port.events[1].bytes, "\x03");
    EXPECT_TRUE(port.rx.empty());
}

TEST_F(LinkTest, LowestCodeFirstAndOneExchangeAtATime)
{
    link.SetChannel(4);
    link.RequestSlaveVersion();
    link.RequestSlaveUpgrade();
    link.SendStep();
    ASSERT_EQ(port.Written().size(), 4u);
    EXPECT_EQ(port.Written()[0], "SYST04:UPGRADE\r");
    // While 8 is awaited nothing else goes out.
    for (int i = 0; i < 5; ++i)
        Cycle();
    EXPECT_EQ(port.Written().size(), 4u);
    EXPECT_EQ(link.TestFlag(OP_SLAVE_VERSION, LINK_REQUESTED), 1);
    // A reply for an operation not awaited is dropped.
    port.Reply("!\r");
    Cycle();
    EXPECT_EQ(link.TestFlag(OP_SLAVE_UPGRADE_REPLY, LINK_AWAITING), 1);
    port.Reply("$\r");
    Cycle();
    ASSERT_EQ(port.Written().size(), 7u);
    for (size_t i = 4; i < 7; ++i)
        EXPECT_EQ(port.Written()[i], "#04vers\r");
    port.Reply("VER:1.00\r");
    RunUntilIdle(10);
    EXPECT_EQ(link.IsIdle(), 1);
}

// Which reply lines complete which awaited code, for both variants.
TEST_F(LinkTest, RepliesThatCompleteEachAwaitedOperation)
{
    struct Case {
        int awaited;
        const char* line;
        bool completesVariantTwo;
        bool completesVariantOne;
    } cases[] = {
        {OP_BOOT_PROMPT_REPLY, "boot>", true, true},
        {OP_BOOT_PROMPT_REPLY, "boot", false, false},
        {OP_ENTER_FMON_REPLY, "fmon em>", true, true},
        {OP_ENTER_FMON_REPLY, ">", false, false},
        {OP_ENTER_FMON_REPLY, "EM>", false, false},
        {OP_START_DOWNLOAD, "send now\r", true, true},
        {OP_START_DOWNLOAD, "Now", false, false},
        {OP_SLAVE_UPGRADE_REPLY, "$", true, true},
        {OP_SLAVE_UPGRADE_REPLY, "VER:2.00\r", true, true},
        {OP_SLAVE_UPGRADE_REPLY, "PN:7049915-03\r", false, false},
        {OP_SLAVE_BOOT_REPLY, "boots\r", true, true},
        {OP_SLAVE_BOOT_REPLY, "boot\r", false, false},
        {OP_SLAVE_VERSION_REPLY, "PN:7049915-03 VER:1.00\r", true, true},
        {OP_SLAVE_VERSION_REPLY, "$", true, true},
        {OP_SLAVE_VERSION_REPLY, "PN:7049915-03\r", true, false},
        {OP_SLAVE_VERSION_REPLY, "ver:1.00\r", false, false},
        {OP_SLAVE_ERASE, "!", true, true},
        {OP_SLAVE_ERASE, "+", false, false},
        {OP_IDENTIFY, "-", false, false},
        {OP_IDENTIFY, "no dash\r", false, false},
        // An identity carries both versions: "A" is no master version.
        {OP_IDENTIFY, "A-1.00\r", false, false},
        {OP_IDENTIFY, "KELDMORE, QOR40-15, 123123123, 1.08-1.02\r", true, true},
        {OP_IDENTIFY, "\xB7-\x9C\x01-\xFE\r", false, false},
    };
    CLinkVariant two;  // the default
    CLinkVariant one{false};
    for (const Case& c : cases) {
        for (int variant : {2, 1}) {
            link.SetVariant(variant == 2 ? two : one);
            link.Reset();
            link.SetFlag(c.awaited, LINK_AWAITING);
            link.ParseReply(c.line);
            bool completes = variant == 2 ? c.completesVariantTwo : c.completesVariantOne;
            EXPECT_EQ(link.TestFlag(c.awaited, LINK_AWAITING), completes ? 0 : 1)
                << "variant " << variant << " code " << c.awaited << " line " << c.line;
        }
    }
}

TEST_F(LinkTest, OnlyTheLowestAwaitedCodeIsLookedAt)
{
    link.SetFlag(OP_START_DOWNLOAD, LINK_AWAITING);
    link.SetFlag(OP_SLAVE_ERASE, LINK_AWAITING);
    link.ParseReply("!");
    EXPECT_EQ(link.TestFlag(OP_SLAVE_ERASE, LINK_AWAITING), 1);
    link.ParseReply("now");
    EXPECT_EQ(link.FindFirstFlag(LINK_AWAITING), OP_SLAVE_ERASE);
}

// Identity parsing: the simulator's line, a comma with and without a blank
// after it, a line without comma, a lone dash and blank fields. Each field
// is read whole, so neither " 1.0" nor ".08" of " 1.08" is ever a version.
void CheckIdentityCases()
{
    struct Case {
        const char* line;
        int masterScan, slaveScan;
        bool masterStored, slaveStored;
        float master, slave;
    } cases[] = {
        {"KELDMORE, QOR40-15, 123123123, 1.08-1.02", 1, 1, true, true, 1.08f, 1.02f},
        {"KELDMORE, QOR40-15, 123123123,1.08-1.02", 1, 1, true, true, 1.08f, 1.02f},
        {"KELDMORE, QOR40-15, 123123123,2.03-1.12\r", 1, 1, true, true, 2.03f, 1.12f},
        {"KELDMORE, QOR40-15, 123123123,   2.03-1.12 \r\n", 1, 1, true, true, 2.03f, 1.12f},
        // Five characters and more are read whole too.
        {"KELDMORE, QOR40-15, 123123123, 10.25-11.5", 1, 1, true, true, 10.25f, 11.5f},
        {"KELDMORE, QOR40-15, 123123123, 2-3", 1, 1, true, true, 2.0f, 3.0f},
        {"X-1.05", 0, 1, true, false, 0.0f, 0.0f},
        {"1.08-1.02", 1, 1, true, true, 1.08f, 1.02f},
        {"-", -1, -1, false, false, 0.0f, 0.0f},
        {"KELDMORE,    -    ", -1, -1, false, false, 0.0f, 0.0f},
        {"KELDMORE, 2.03-    ", 1, -1, false, false, 0.0f, 0.0f},
        {"KELDMORE, ab-1.02", 0, 1, true, false, 0.0f, 0.0f},
        {"KELDMORE,", -1, -1, false, false, 0.0f, 0.0f},
        // Something beside the number: not a version.
        {"KELDMORE, 1.08x-1.02", 0, 1, true, false, 0.0f, 0.0f},
        {"KELDMORE, 1.08-1.02 >OK", 1, 0, true, false, 1.08f, 0.0f},
        {"KELDMORE, 1..08-1.02", 0, 1, true, false, 0.0f, 0.0f},
        {"KELDMORE, 1e3-1.02", 0, 1, true, false, 0.0f, 0.0f},
        {"KELDMORE, +1.08-1.02", 0, 1, true, false, 0.0f, 0.0f},
        // A minus is read, so that the test page can call the reply corrupt.
        {"KELDMORE,QOR40-15,123,-1.00-2.00", 1, 1, true, true, -1.0f, 2.0f},
        // A comma is no decimal mark on the line, whatever the locale.
        {"KELDMORE, 1,08-1,02", 1, 0, true, false, 2.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CIdentityVersions v = ParseIdentityVersions(c.line);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(v.nMasterScan, c.masterScan);
        EXPECT_EQ(v.nSlaveScan, c.slaveScan);
        EXPECT_EQ(v.bMasterStored, c.masterStored);
        EXPECT_EQ(v.bSlaveStored, c.slaveStored);
        if (v.bMasterStored) {
            EXPECT_FLOAT_EQ(v.fMaster, c.master);
        }
        if (v.bSlaveStored) {
            EXPECT_FLOAT_EQ(v.fSlave, c.slave);
        }
    }
}

TEST(IdentityParse, FieldsAreReadWhole) { CheckIdentityCases(); }

TEST(IdentityParse, ModelIsTheSecondField)
{
    EXPECT_EQ(IdentityModel("KELDMORE, QOR40-15, 123123123, 1.08-1.02"), "QOR40-15");
    EXPECT_EQ(IdentityModel("KELDMORE,DRV20-30,1,1.08-1.02\r"), "DRV20-30");
    EXPECT_EQ(IdentityModel("KELDMORE, QOR40-15"), "QOR40-15");
    EXPECT_EQ(IdentityModel("1.08-1.02"), "");
}

// Both builds read the instrument's versions alike, with a blank after the
// comma or without one: the display, the summary and the check after an
// upgrade all take them from here.
TEST_F(LinkTest, BothVariantsReadTheVersionsWithOrWithoutABlankAfterTheComma)
{
    const char* const lines[] = {"KELDMORE, QOR40-15, 123123123, 1.08-1.02\r",
                                 "KELDMORE,QOR40-15,123123123,1.08-1.02\r"};
    for (bool acceptsPN : {true, false}) {  // variant two, variant one
        CLinkVariant variant;
        variant.bSlaveVersionAcceptsPN = acceptsPN;
        link.SetVariant(variant);
        for (const char* line : lines) {
            SCOPED_TRACE(std::string(acceptsPN ? "variant two: " : "variant one: ") + line);
            link.SetVersions(0, 0);
            link.Reset();
            link.SetFlag(OP_IDENTIFY, LINK_AWAITING);
            link.ParseReply(line);
            EXPECT_EQ(link.IsIdle(), 1);
            float master = 0, slave = 0;
            link.GetVersions(master, slave);
            EXPECT_FLOAT_EQ(master, 1.08f);
            EXPECT_FLOAT_EQ(slave, 1.02f);
            std::string identity = line;
            identity.pop_back();
            EXPECT_EQ(link.GetIdentity(), identity);
        }
    }
}

// The windowed wizard runs in the user's locale (Qt sets it): "1.02" must
// not read as 1 where the decimal mark is a comma.
TEST(IdentityParse, SameUnderADecimalCommaLocale)
{
    CDecimalCommaLocale german;
    if (!german.Ok())
        GTEST_SKIP() << CDecimalCommaLocale::kSkipReason;
    CheckIdentityCases();
}

TEST_F(LinkTest, IdentityQueryCompletesOnlyOnAReplyWithBothVersions)
{
    float master = -1, slave = -1;
    link.GetVersions(master, slave);
    EXPECT_EQ(master, 0.0f);
    EXPECT_EQ(slave, 0.0f);

    link.RequestIdentity();
    link.SendStep();
    port.Reply("-\r");  // dash at index 0: ignored, still awaited
    Cycle();
    EXPECT_EQ(link.TestFlag(OP_IDENTIFY, LINK_AWAITING), 1);
    port.Reply("KELDMORE, QOR40-15, 123123123,2.03-1.12\r");
    Cycle();
    EXPECT_EQ(link.IsIdle(), 1);
    link.GetVersions(master, slave);
    EXPECT_FLOAT_EQ(master, 2.03f);
    EXPECT_FLOAT_EQ(slave, 1.12f);

    // A line where one version does not scan is no identity: the query
    // stays awaited and the versions are kept.
    link.RequestIdentity();
    link.SendStep();
    port.Reply("X-1.05\r");
    Cycle();
    EXPECT_EQ(link.TestFlag(OP_IDENTIFY, LINK_AWAITING), 1);
    link.GetVersions(master, slave);
    EXPECT_FLOAT_EQ(master, 2.03f);
    EXPECT_FLOAT_EQ(slave, 1.12f);
    port.Reply("KELDMORE, QOR40-15, 123123123,2.04-1.13\r");
    Cycle();
    EXPECT_EQ(link.IsIdle(), 1);
    link.GetVersions(master, slave);
    EXPECT_FLOAT_EQ(master, 2.04f);
    EXPECT_FLOAT_EQ(slave, 1.13f);
}

// A first write that fails leaves the operation requested; the next cycle
// repeats it with all its pauses.
TEST_F(LinkTest, FailedFirstWriteIsRepeatedWithItsPauses)
{
    link.SetChannel(3);
    link.RequestSlaveUpgrade();
    port.nFailWrites = 1;
    uint32_t first = clock.Ticks();
    link.SendStep();
    ASSERT_EQ(port.events.size(), 1u);
    EXPECT_EQ(port.events[0].kind, 'F');
    EXPECT_EQ(port.events[0].tick - first, 2000u);
    EXPECT_EQ(link.TestFlag(OP_SLAVE_UPGRADE, LINK_REQUESTED), 1);
    EXPECT_EQ(link.AnyAwaited(), 0);

    clock.Advance(10);
    port.ClearEvents();
    uint32_t second = clock.Ticks();
    link.SendStep();
    ExpectWrites(WritesSince(port, second),
                 {{2000, "SYST03:UPGRADE\r"}, {6000, "SYST03:UPGRADE\r"}, {8000, "#03vers\r"}, {10000, "#03vers\r"}});
    EXPECT_EQ(link.TestFlag(OP_SLAVE_UPGRADE_REPLY, LINK_AWAITING), 1);
}

// A port whose writes never get through: the request stays, nothing is
// awaited, so the page neither finishes nor times out.
// The request stays while its writes fail, and times out as an unanswered
// one does once none has got out for 20000 ms; a write that gets out ends
// the run of failures.
TEST_F(LinkTest, WritesThatNeverGetThroughTimeOutLikeNoAnswer)
{
    g_Log.EnsureOpen();
    const std::string before = ReadFile(g_Log.OpenPath());
    link.RequestIdentity();
    const uint32_t firstFailure = GetTickCount();
    port.nTxBusy = 1;
    Cycle();
    for (int i = 0; i < 5; ++i) {
        port.nTxBusy = 1;
        Cycle();
    }
    clock.Set(firstFailure + CInstrumentLink::kReplyTimeout);
    EXPECT_EQ(link.HasTimedOut(), 0);
    clock.Advance(1);
    EXPECT_TRUE(port.Written().empty());
    EXPECT_EQ(link.TestFlag(OP_IDENTIFY, LINK_REQUESTED), 1);
    EXPECT_EQ(link.IsIdle(), 0);
    EXPECT_EQ(link.HasTimedOut(), 1);
    EXPECT_NE(ReadFile(g_Log.OpenPath()).substr(before.size()).find("Time-out: OP_IDENTIFY (identity query) could not be written"), std::string::npos);
    Cycle();  // the queue has drained: now it goes out, and is awaited afresh
    EXPECT_EQ(port.Written(), std::vector<std::string>{"*IDN?\r"});
    EXPECT_EQ(link.HasTimedOut(), 0);
}

// The driver found the line gone: whatever is asked or awaited is lost at
// once, without the 20000 ms a reply may take.
TEST_F(LinkTest, ALineThatIsGoneTimesOutAtOnce)
{
    link.RequestIdentity();
    link.SendStep();
    ASSERT_EQ(link.TestFlag(OP_IDENTIFY, LINK_AWAITING), 1);
    EXPECT_EQ(link.HasTimedOut(), 0);
    port.Port()->nStatus = COMM_LINE_GONE;
    EXPECT_EQ(link.HasTimedOut(), 1);
    link.Reset();
    EXPECT_EQ(link.HasTimedOut(), 0) << "nothing asked, nothing lost";
    link.RequestBootPrompt();
    EXPECT_EQ(link.HasTimedOut(), 1);
}

TEST_F(LinkTest, NothingIsSentWithoutAnOpenPort)
{
    link.DetachPort();
    link.RequestIdentity();
    link.SendStep();
    link.ReceiveStep();
    EXPECT_TRUE(port.events.empty());
    EXPECT_EQ(link.TestFlag(OP_IDENTIFY, LINK_REQUESTED), 1);
}

TEST_F(LinkTest, ClearFlashSendsTheSettingWithoutLineEndAndNeverLogsIt)
{
    Profile().WriteString("Settings", "ClearFlashCode", "0815");
    EXPECT_EQ(link.ClearFlash(), 1);
    EXPECT_EQ(port.Written(), std::vector<std::string>{"SYST:DEBUG:CLEARFLASH '0815'"});
    EXPECT_EQ(port.speeds.back(), 19200);
    EXPECT_EQ(link.QuietTrace(), 0);
    EXPECT_EQ(link.IsIdle(), 1);

    // A setting that is not four digits is refused: nothing goes out.
    for (const char* bad : {"12345", "12a4", "", "'); "}) {
        Profile().WriteString("Settings", "ClearFlashCode", bad);
        port.ClearEvents();
        EXPECT_EQ(link.ClearFlash(), 0) << bad;
        EXPECT_TRUE(port.Written().empty()) << bad;
    }

    // Without the setting the code is the built-in default.
    RemoveStoredProfile(Profile().Path());
    port.ClearEvents();
    EXPECT_EQ(link.ClearFlash(), 1);
    EXPECT_EQ(port.Written(), std::vector<std::string>{"SYST:DEBUG:CLEARFLASH '4711'"});

    port.nFailWrites = 1;
    EXPECT_EQ(link.ClearFlash(), 0);

    ASSERT_TRUE(g_Log.IsOpen());
    std::string log = ReadFile(g_Log.OpenPath());
    EXPECT_NE(log.find("TX: SYST:DEBUG:CLEARFLASH '****'"), std::string::npos);
    EXPECT_EQ(log.find("0815"), std::string::npos);
    EXPECT_EQ(log.find("4711"), std::string::npos);
}

// The thread opens the port, lets it settle 500 ms, cycles until stopped
// and closes the port.
TEST_F(LinkTest, LinkThreadOpensCyclesAndCloses)
{
    link.DetachPort();
    g_pfnOpenPort = &CScriptedPort::Open;
    CScriptedPort::s_pNext = &port;
    port.onWrite = [this](const std::string& bytes) {
        if (bytes == "*IDN?\r")
            port.Reply("KELDMORE, QOR40-15, 123123123, 1.08-1.02\r");
    };
    CLinkThread thread(link);
    uint32_t start = clock.Ticks();
    link.RequestIdentity();
    thread.Start();
    // A wall-clock limit: a short sleep can return at once (it does under
    // Wine), so a count of sleeps is no limit at all.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!link.IsIdle() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(link.IsIdle(), 1);
    thread.Stop(1);
    CScriptedPort::s_pNext = nullptr;
    port.onWrite = nullptr;

    EXPECT_EQ(port.nOpens, 1);
    EXPECT_EQ(port.nCloses, 1);
    EXPECT_EQ(link.IsOpen(), 0);
    ASSERT_FALSE(port.Written().empty());
    EXPECT_EQ(port.Written()[0], "*IDN?\r");
    EXPECT_GE(port.events[0].tick - start, 500u);
    float master = 0, slave = 0;
    link.GetVersions(master, slave);
    EXPECT_FLOAT_EQ(slave, 1.02f);
}

namespace {

// Asks from another thread for something that needs the engine's lock. A
// probe that did not get it finishes once the holder lets go; it is kept
// in `pending` until then.
bool LockIsFree(CInstrumentLink& link, std::vector<std::future<int>>& pending)
{
    auto probe = std::async(std::launch::async, [&link] { return link.GetLinesSent(); });
    bool free = probe.wait_for(std::chrono::milliseconds(2000)) == std::future_status::ready;
    if (!free)
        pending.push_back(std::move(probe));
    return free;
}

// A manual clock that probes the engine's lock during every pause.
class CProbeClock : public CManualClock {
public:
    explicit CProbeClock(CInstrumentLink& link) : CManualClock(1000), m_link(link) {}
    void Sleep(uint32_t ms) override
    {
        if (ms > 0) {
            ++nPauses;
            nFreePauses += LockIsFree(m_link, pending);
        }
        CManualClock::Sleep(ms);
    }
    int nPauses = 0;
    int nFreePauses = 0;
    std::vector<std::future<int>> pending;

private:
    CInstrumentLink& m_link;
};

}  // namespace

// The pages keep polling through the send step's long pauses; a page that
// asks during a record write waits until the line is out.
TEST(LinkLocking, PausesWithoutTheLockRecordWriteUnderIt)
{
    ShippedTestImages();
    CTestLink link;
    CProbeClock clock(link);
    CClockInstall install(&clock);
    CScriptedPort port;
    link.AttachPort(port.Port());

    link.SetChannel(3);
    link.RequestSlaveUpgrade();
    link.SendStep();
    EXPECT_EQ(clock.nPauses, 4);
    EXPECT_EQ(clock.nFreePauses, 4);

    std::vector<bool> freeDuringWrite;
    port.onWrite = [&](const std::string&) { freeDuringWrite.push_back(LockIsFree(link, clock.pending)); };
    ASSERT_EQ(link.StartMasterDownload(), 1);
    link.ClearFlag(OP_START_DOWNLOAD, LINK_REQUESTED);
    link.ClearFlag(OP_SLAVE_UPGRADE_REPLY, LINK_AWAITING);
    link.StartRecordStream();
    link.SendStep();
    EXPECT_EQ(freeDuringWrite, std::vector<bool>{false});
    for (auto& probe : clock.pending)
        EXPECT_EQ(probe.get(), 1);  // it saw the line counted
    port.onWrite = nullptr;
    link.DetachPort();
}

TEST_F(LinkTest, BuildShowsTheWaitCursorOnce)
{
    static int begins, ends;
    begins = ends = 0;
    CWaitCursor::SetHooks([] { ++begins; }, [] { ++ends; });
    link.BuildSRecordLines("KOLV", "FLASH");
    link.BuildHexRecordLines("TVUSK_NOWHERE", "FLASH");
    CWaitCursor::SetHooks(nullptr, nullptr);
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
}

// A time-out leaves one log line that names the reply awaited and the last
// line received (noise shown escaped), however often the page polls.
TEST_F(LinkTest, TimeOutLogsTheOperationAwaitedAndTheLastLineOnce)
{
    g_Log.EnsureOpen();
    const std::string before = ReadFile(g_Log.OpenPath());
    link.SetChannel(2);
    link.RequestSlaveVersion();
    link.SendStep();
    port.Reply(std::string("PN\xff\x01junk\r", 9));
    Cycle();
    ASSERT_EQ(link.TestFlag(OP_SLAVE_VERSION_REPLY, LINK_AWAITING), 1);
    clock.Set(link.LastSendTick() + 20001);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(link.HasTimedOut(), 1);
    std::string log = ReadFile(g_Log.OpenPath()).substr(before.size());
    const std::string expected =
        "Time-out: OP_SLAVE_VERSION_REPLY (slave flash monitor version) awaited for 20001 ms (limit 20000 ms); "
        "last line received since the request: \"PN\\xFF\\x01junk\\r\"";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_EQ(log.find("Time-out"), log.rfind("Time-out")) << log;

    // The next exchange that times out gets its own line, with the real
    // time it waited; the junk came before its request, so it is not named.
    link.Reset();
    link.RequestIdentity();
    link.SendStep();
    clock.Set(link.LastSendTick() + 25432);
    EXPECT_EQ(link.HasTimedOut(), 1);
    log = ReadFile(g_Log.OpenPath()).substr(before.size());
    EXPECT_NE(log.find("Time-out: OP_IDENTIFY (identity query) awaited for 25432 ms (limit 20000 ms); "
                       "last line received since the request: none"),
              std::string::npos)
        << log;
}

// With the trace on, each received line leaves one line in the log saying
// what became of it; without it, none.
TEST_F(LinkTest, TraceTellsEachReceivedLinesFate)
{
    struct Case {
        const char* name;
        int request;        // -1: nothing awaited
        const char* reply;
        const char* fate;   // after "Trace: RX \"<line>\" -> "
    };
    const Case cases[] = {
        {"nothing awaited", -1, "KELDMORE, Q, 1, 1.08-1.02\r", "dropped: nothing awaited"},
        {"no rule matches", OP_IDENTIFY, "-1.05\r",
         "dropped: no rule of OP_IDENTIFY (identity query) matches"},
        {"identity that does not scan", OP_IDENTIFY, "X-Y\r",
         "OP_IDENTIFY (identity query) by rule \"-\" after the start: ignored: the two versions do not both scan"},
        {"identity", OP_IDENTIFY, "KELDMORE, Q, 1, 1.08-1.02\r",
         "OP_IDENTIFY (identity query) by rule \"-\" after the start: versions stored, completed"},
        {"erase", OP_SLAVE_ERASE, "!\r", "OP_SLAVE_ERASE (slave erase) by rule \"!\": completed"},
    };
    g_Log.EnsureOpen();
    for (bool on : {true, false}) {
        link.SetTrace(on);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (on ? ", trace on" : ", trace off"));
            link.Reset();
            if (c.request >= 0)
                link.SetFlag(c.request, LINK_AWAITING);
            const std::string before = ReadFile(g_Log.OpenPath());
            port.Reply(c.reply);
            link.ReceiveStep();
            const std::string log = ReadFile(g_Log.OpenPath()).substr(before.size());
            const std::string expected =
                "Trace: RX \"" + CSerialConnection::TraceText(c.reply) + "\" -> " + c.fate + "\r\n";
            if (on)
                EXPECT_NE(log.find(expected), std::string::npos) << log;
            else
                EXPECT_EQ(log.find("Trace:"), std::string::npos) << log;
        }
    }
    link.SetTrace(0);
}

// Every code has a name and a description; only the requested codes carry
// a send script, and each script's first write is the one that must succeed.
TEST(OperationCatalogue, EveryCodeIsNamedAndOnlyRequestsAreScripted)
{
    for (int code = 0; code < LINK_OP_COUNT; ++code) {
        const COperation& op = Operation(code);
        SCOPED_TRACE(op.pszName);
        EXPECT_EQ(op.nCode, code);
        EXPECT_STRNE(op.pszDescription, "");
        bool replyCode = code == 2 || code == 4 || code == 8 || code == 10 || code == 12;
        EXPECT_EQ(op.bScripted, !replyCode);
        for (int i = 0; i < op.nSteps; ++i)
            EXPECT_EQ(op.steps[i].bMustSucceed, i == 0 && code != OP_BOOT_PROMPT) << i;
    }
    EXPECT_THROW(Operation(LINK_OP_COUNT), std::out_of_range);
    EXPECT_THROW(Operation(-1), std::out_of_range);
}
