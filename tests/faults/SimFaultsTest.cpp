// The simulator's fault mode: the option text, and what each fault does to
// the reply lines, step by step.
#include "platform/Clock.h"
#include "simulator/SimFaultFilter.h"
#include "simulator/SimFaults.h"
#include "simulator/SimQylWnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Faults are tested at two levels. The text tests parse option strings into CSimFaults and look at
// the rules, limits and messages that result. The step tests run a simulated instrument behind a
// CSimFaultFilter: text passes the filter's Take before the instrument parses it, and the
// instrument's replies pass through the same filter on their way to a CSink. Nothing is written
// until a step runs, so a test sends first and then compares the string Steps returns. Time comes
// from a manual clock, which makes delays and repeats exact.
struct SParseRow {
    const char* text;
    bool ok;
    const char* error;  // part of the message when not ok
};

// A selector is a reply number ("3"), a record number ("r12") or text to find ("~boots"), and a
// trailing "+" makes it hold from there on. Empty items between commas are skipped. The first "/"
// ends the selector, so "~a/b/c" looks for "a" and keeps "b/c". swallow and chatter accept only
// the plain rN form.
const SParseRow kParseRows[] = {
    {"", true, ""},
    {"drop=3", true, ""},
    {"drop=r12,nak=r2,garble=~boots,twice=7,delay=r5/2500", true, ""},
    {"stop-after-records=10,close-after-records=3", true, ""},
    {"drop=~a=b", true, ""},  // the text may hold "="
    {",,drop=1,", true, ""},
    {"drop", false, "drop"},
    {"drop=0", false, "selector"},
    {"drop=r", false, "selector"},
    {"drop=~", false, "selector"},
    {"drop=x3", false, "selector"},
    {"delay=3", false, "SEL/MS"},
    {"delay=3/0", false, "SEL/MS"},
    {"delay=3/99999999", false, "SEL/MS"},
    {"stop-after-records=0", false, "record count"},
    {"stop-after-records=-1", false, "record count"},
    {"explode=1", false, "unknown fault"},
    {"drop=1,explode=1", false, "explode"},
    {"noise=r60+,nul=~>,mute=r5,drop=7+", true, ""},
    {"inject=r2/x*,inject=3/\\x00A\\r\\n\\\\", true, ""},
    {"inject=r2", false, "SEL/TEXT"},
    {"inject=r2/", false, "SEL/TEXT"},
    {"inject=r2/\\q", false, "SEL/TEXT"},
    {"inject=r2/\\x1", false, "SEL/TEXT"},
    {"inject=~a/b/c", true, ""},  // TEXT "b/c"
    {"noise=r+", false, "selector"},
    {"mute=+", false, "selector"},
    {"stale-version", true, ""},
    {"stale-version=master,stale-version=31,drop=1", true, ""},
    {"stale-version=0", false, "master or a channel"},
    {"stale-version=32", false, "master or a channel"},
    {"stale-version=ch5", false, "master or a channel"},
    {"swallow=r3/\\x9a+\\r\\n,chatter=r5/40/+", true, ""},
    {"swallow=3/+", false, "rN"},
    {"swallow=r3+/+", false, "rN"},
    {"swallow=r3", false, "rN/TEXT"},
    {"chatter=r5/+", false, "rN/MS/TEXT"},
    {"chatter=r5/0/+", false, "rN/MS/TEXT"},
    {"chatter=r5/40/", false, "rN/MS/TEXT"},
    {"chatter=~x/40/+", false, "rN"},
};

TEST(SimFaultsText, Table)
{
    for (const SParseRow& row : kParseRows) {
        SCOPED_TRACE(row.text);
        CSimFaults faults;
        // No row asks for 99, so the value works as a marker: a successful parse replaces the
        // whole object, even for an empty text, while a failed one must leave the caller's
        // settings as they were.
        faults.nStopAfterRecords = 99;  // a failed parse leaves this
        std::string error;
        EXPECT_EQ(faults.Parse(row.text, error), row.ok);
        if (row.ok) {
            EXPECT_NE(faults.nStopAfterRecords, 99u);
        } else {
            EXPECT_EQ(faults.nStopAfterRecords, 99u);
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
    }
}

// An upgrade that does not take is the instrument's doing, not the line's:
// no rule of the filter, only what the owner hands to the instrument.
TEST(SimFaultsText, StaleVersionSelectsTheMasterAndChannels)
{
    CSimFaults f;
    std::string error;
    ASSERT_TRUE(f.Parse("stale-version=5,stale-version=1", error)) << error;
    EXPECT_FALSE(f.bStaleMaster);
    // Channel n is bit n-1: channel 5 gives 0x10 and channel 1 gives 0x01, together 0x11. Repeated
    // items add up within one text.
    EXPECT_EQ(f.dwStaleChannels, 0x11u);
    EXPECT_FALSE(f.Any());
    ASSERT_TRUE(f.Parse("stale-version=master", error)) << error;
    EXPECT_TRUE(f.bStaleMaster);
    // The channels of the previous parse are gone, since each Parse starts afresh and does not add
    // to what the object held.
    EXPECT_EQ(f.dwStaleChannels, 0u);
    ASSERT_TRUE(f.Parse("stale-version", error)) << error;
    EXPECT_TRUE(f.bStaleMaster);
    // Without a value the item means the master and channels 1 to 31, which fill bits 0 to 30.
    EXPECT_EQ(f.dwStaleChannels, 0x7FFFFFFFu);
}

TEST(SimFaultsText, ItemsBecomeRules)
{
    CSimFaults f;
    std::string error;
    ASSERT_TRUE(f.Parse("delay=r5/2500,drop=~em>,stop-after-records=7", error)) << error;
    // Three items but two rules: stop-after-records is kept as a count of its own and takes no
    // place in the list.
    ASSERT_EQ(f.rules.size(), 2u);
    EXPECT_EQ(f.rules[0].action, CSimFaultRule::DELAY);
    EXPECT_EQ(f.rules[0].select, CSimFaultRule::RECORD);
    EXPECT_EQ(f.rules[0].nNumber, 5u);
    EXPECT_EQ(f.rules[0].dwDelayMs, 2500u);
    EXPECT_EQ(f.rules[1].action, CSimFaultRule::DROP);
    EXPECT_EQ(f.rules[1].select, CSimFaultRule::MATCH);
    EXPECT_EQ(f.rules[1].strText, "em>");
    EXPECT_EQ(f.nStopAfterRecords, 7u);

    ASSERT_TRUE(f.Parse("noise=r60+,inject=3/\\x00x*\\r,mute=5", error)) << error;
    ASSERT_EQ(f.rules.size(), 3u);
    EXPECT_EQ(f.rules[0].action, CSimFaultRule::NOISE);
    EXPECT_EQ(f.rules[0].select, CSimFaultRule::RECORD);
    EXPECT_TRUE(f.rules[0].bOnwards);
    EXPECT_EQ(f.rules[0].nNumber, 60u);
    EXPECT_EQ(f.rules[1].action, CSimFaultRule::INJECT);
    EXPECT_FALSE(f.rules[1].bOnwards);
    // The length is given because the text starts with a NUL, at which a plain C string would end.
    // In the option, \x takes exactly two hex digits, so the "x" after \x00 is ordinary text.
    EXPECT_EQ(f.rules[1].strInject, std::string("\0x*\r", 4));
    EXPECT_EQ(f.rules[2].action, CSimFaultRule::MUTE);
    EXPECT_EQ(f.rules[2].select, CSimFaultRule::REPLY);
}

TEST(SimFaultsText, EnvironmentReachesEverySimulator)
{
    // The variable is read while a filter is constructed, so each of the three keeps what was set
    // at that moment. A text that does not parse leaves the filter without faults and an error
    // that names the variable.
    setenv(CSimFaults::kEnvironment, "drop=1", 1);
    CSimFaultFilter good(nullptr);
    setenv(CSimFaults::kEnvironment, "drop=nothing", 1);
    CSimFaultFilter bad(nullptr);
    unsetenv(CSimFaults::kEnvironment);
    CSimFaultFilter none(nullptr);
    EXPECT_EQ(good.Faults().rules.size(), 1u);
    EXPECT_TRUE(good.FaultError().empty());
    EXPECT_FALSE(bad.Faults().Any());
    EXPECT_NE(bad.FaultError().find(CSimFaults::kEnvironment), std::string::npos);
    EXPECT_FALSE(none.Faults().Any());
}

TEST(SimFaultsText, RecordLines)
{
    // An "S" needs a digit after it and an "@05" needs its colon; this keeps commands such as
    // "SYST05:UPGRADE" out of the record count that the rN selectors rely on.
    for (const char* yes : {"S315000200...\r", "@05:1000400005\n\r", ":00000001FF\r\n", "S9"})
        EXPECT_TRUE(CSimQylWnd::IsRecordLine(yes)) << yes;
    for (const char* no : {"SYST05:UPGRADE\r", "#05erase\r", "*IDN?\r", "S", "@05x", ""})
        EXPECT_FALSE(CSimQylWnd::IsRecordLine(no)) << no;
}

// Reply lines as written; raw bytes in brackets, a NUL as "\\0".
class CSink : public ISimLineSink {
public:
    void WriteReply(const std::string& line) override { lines.push_back(line); }
    // Replies arrive here without their line end, whereas raw bytes include it. The brackets
    // therefore show whether a fault turned a line into bytes, and the escapes make the line end
    // visible.
    void WriteBytes(const std::string& bytes) override
    {
        std::string shown;
        for (char c : bytes)
            shown += c == '\0' ? std::string("\\0") : c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
        lines.push_back("[" + shown + "]");
        raw.push_back(bytes);
    }
    std::vector<std::string> lines;
    std::vector<std::string> raw;  // WriteBytes only
};

// The instrument on a manual clock: each step is 100 ms; what each step
// wrote, "." for nothing and "|" between two lines of one step.
class SimFaultSteps : public ::testing::Test {
protected:
    SimFaultSteps() { SetClock(&clock); }
    // Runs before the members are destroyed, so the global clock pointer is never left on a dead
    // clock.
    ~SimFaultSteps() override { SetClock(nullptr); }
    void Use(const char* text)
    {
        CSimFaults f;
        std::string error;
        ASSERT_TRUE(f.Parse(text, error)) << error;
        filter.SetFaults(f);
    }
    // A text from the line, as the owners pass it.
    void Send(const std::string& text)
    {
        // A false return means the text is lost on the way, as with mute and swallow, and the
        // instrument must not see it.
        if (filter.Take(text))
            sim.Parse(text);
    }
    // The clock moves after each step, so the first step runs at the very time of the preceding
    // Send. Only sink.lines is cleared per step; sink.raw gathers bytes over the whole test.
    std::string Steps(int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i) {
            sink.lines.clear();
            filter.Step();
            sim.OnTimer(1);
            clock.Advance(100);
            std::string step;
            for (const std::string& l : sink.lines)
                step += (step.empty() ? "" : "|") + l;
            out += (i ? " " : "") + (step.empty() ? std::string(".") : step);
        }
        return out;
    }
    // The order matters: the filter holds a pointer to the sink and the instrument one to the
    // filter, so each is built after, and destroyed before, what it points to.
    CManualClock clock{5000};
    CSink sink;
    CSimFaultFilter filter{&sink};
    CSimQylWnd sim{&filter};
};

TEST_F(SimFaultSteps, DropTheSecondReply)
{
    Use("drop=2");
    Send("FakeIt\r");
    EXPECT_EQ(Steps(1), ">");
    Send("FakeIt\r");
    // The second step shows that the reply is lost, not just late. The third reply then passes, as
    // a number without "+" hits once.
    EXPECT_EQ(Steps(2), ". .");
    Send("FakeIt\r");
    EXPECT_EQ(Steps(1), ">");
}

TEST_F(SimFaultSteps, DelayHoldsTheLineForItsTime)
{
    Use("delay=~boots/350");
    Send("slaveboots\r");
    // The steps fall at 0, 100, 200, 300 and 400 ms after the command. The line is due at 350, so
    // the step at 400 is the first that can write it.
    EXPECT_EQ(Steps(5), ". . . . boots");
}

TEST_F(SimFaultSteps, TwiceWritesAgainAtTheNextStep)
{
    Use("twice=1");
    Send("*IDN?\r");
    EXPECT_EQ(Steps(3), "KELDMORE, QOR40-15, 123123123, 1.08-1.02 KELDMORE, QOR40-15, 123123123, 1.08-1.02 .");
}

TEST_F(SimFaultSteps, GarbleAndNakReplaceTheLine)
{
    Use("garble=~em>,nak=r2");
    Send("\x01\x03\x01");
    // The reply would be "em>"; garbling spoils its first character and keeps its length.
    EXPECT_EQ(Steps(1), "?m>");
    Send("#05erase\r");
    EXPECT_EQ(Steps(2), "! >OK");  // the download begins
    for (int i = 0; i < 3; ++i) {
        Send("@05:1000400005B66D2FCD2010CE511C0FF2E392541D3A\n\r");
        Steps(0);
        EXPECT_EQ(Steps(1), i == 1 ? "-" : "+") << i;
    }
}

TEST_F(SimFaultSteps, StopAfterRecordsSilencesEverythingLater)
{
    Use("stop-after-records=2");
    Send("#05erase\r");
    Steps(2);
    std::string answers;
    for (int i = 0; i < 3; ++i) {
        Send("@05:1000400005B66D2FCD2010CE511C0FF2E392541D3A\n\r");
        answers += Steps(1);
    }
    EXPECT_EQ(answers, "++.");
    Send("*IDN?\r");
    EXPECT_EQ(Steps(2), ". .");
    EXPECT_FALSE(filter.LineClosed());
    // The third record still reached the instrument; this fault silences the answers only. With
    // mute the instrument would not have counted it.
    EXPECT_EQ(sim.GetSnapshot().nRecordLines, 3u);
}

TEST_F(SimFaultSteps, CloseAfterRecordsTellsTheOwner)
{
    Use("close-after-records=1");
    Send("S315000200100002044C00020786000208A8000204320D\r");
    // No step runs between the two sends, so the closing is decided as the text is taken: one
    // record is let through and the next one closes the line.
    EXPECT_FALSE(filter.LineClosed());
    Send("S315000200100002044C00020786000208A8000204320D\r");
    EXPECT_TRUE(filter.LineClosed());
    EXPECT_EQ(Steps(1), ".");
}

// Repeating this same record is fine for these tests: the instrument answers "+" each time.
const char* const kSlaveRecord = "@05:1000400005B66D2FCD2010CE511C0FF2E392541D3A\n\r";

TEST_F(SimFaultSteps, OnwardsSelectorsHitThatLineAndEveryLaterOne)
{
    Use("nak=3+");
    std::string out;
    for (int i = 0; i < 5; ++i) {
        Send("FakeIt\r");
        out += Steps(1) + " ";
    }
    EXPECT_EQ(out, "> > - - - ");
}

TEST_F(SimFaultSteps, NoiseFromARecordOn)
{
    Use("noise=r2+");
    Send("#05erase\r");
    EXPECT_EQ(Steps(2), "! >OK");
    Send(kSlaveRecord);
    EXPECT_EQ(Steps(1), "+");
    for (int i = 0; i < 2; ++i) {
        Send(kSlaveRecord);
        Steps(1);
    }
    Send("*IDN?\r");  // no record (">ERROR" in a download), but after record 2
    Steps(1);
    // The first record's "+" came out as a plain line. The raw entries are the replies to records
    // 2 and 3 and to the command after them, each as long as the line it replaces.
    ASSERT_EQ(sink.raw.size(), 3u);
    EXPECT_EQ(sink.raw[0].size(), 3u);   // "+" and its line end
    EXPECT_EQ(sink.raw[2].size(), 8u);   // ">ERROR" and its line end
    std::string all;
    for (const std::string& r : sink.raw)
        all += r;
    size_t binary = 0;
    for (char c : all)
        binary += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
    EXPECT_GT(binary, all.size() / 4) << "noise should be binary, not text";
    // Both replace the same "+", so the noise must differ from line to line.
    EXPECT_NE(sink.raw[0], sink.raw[1]);

    // The same fault list makes the same noise in every run.
    CSink again;
    CSimFaultFilter filter2(&again);
    filter2.SetFaults(filter.Faults());
    CSimQylWnd sim2(&filter2);
    // The empty text sends nothing and only steps, twice, to let ">OK" out before the first
    // record. The clock stands still here, unlike in the first run, so equal bytes also show that
    // the noise does not depend on time.
    for (const char* text : {"#05erase\r", "", kSlaveRecord, kSlaveRecord, kSlaveRecord, "*IDN?\r"}) {
        if (*text && filter2.Take(text))
            sim2.Parse(text);
        filter2.Step();
        sim2.OnTimer(1);
        if (!*text) {
            filter2.Step();
            sim2.OnTimer(1);
        }
    }
    EXPECT_EQ(again.raw, sink.raw);
}

TEST_F(SimFaultSteps, NulByteBeforeTheSelectedLine)
{
    Use("nul=~>");
    Send("FakeIt\r");
    EXPECT_EQ(Steps(1), "[\\0>\\r\\n]");
    ASSERT_EQ(sink.raw.size(), 1u);
    EXPECT_EQ(sink.raw[0], std::string("\0>\r\n", 4));
    Send("*IDN?\r");  // no ">" in it: untouched
    EXPECT_EQ(Steps(1), "KELDMORE, QOR40-15, 123123123, 1.08-1.02");
}

TEST_F(SimFaultSteps, InjectedTextFollowsTheReplyToARecord)
{
    Use("inject=r2/x*");
    Send("#05erase\r");
    Steps(2);
    std::string out;
    for (int i = 0; i < 3; ++i) {
        Send(kSlaveRecord);
        out += Steps(1) + " ";
    }
    // The text follows in the same step as the "+" of record 2, as bare bytes with no line end
    // added.
    EXPECT_EQ(out, "+ +|[x*] + ");
}

TEST_F(SimFaultSteps, MuteTakesAndAnswersNothingAfterTheRecord)
{
    Use("mute=r2");
    Send("#05erase\r");
    Steps(2);
    std::string out;
    for (int i = 0; i < 3; ++i) {
        Send(kSlaveRecord);
        out += Steps(1) + " ";
    }
    // Record 2 is still answered; the silence starts behind it.
    EXPECT_EQ(out, "+ + . ");
    EXPECT_TRUE(filter.Muted());
    const unsigned commands = sim.GetSnapshot().nCommands;
    Send("*IDN?\r");
    EXPECT_EQ(Steps(2), ". .");
    EXPECT_EQ(sim.GetSnapshot().nCommands, commands);  // never reached the instrument
    EXPECT_EQ(sim.GetSnapshot().nRecordLines, 2u);
    // Once muted, the filter stops counting records as well.
    EXPECT_EQ(filter.RecordLines(), 2u);
}

TEST_F(SimFaultSteps, MuteMidReplySilencesTheRestOfIt)
{
    Use("mute=~!");
    Send("#05erase\r");
    // A text selector lets the matching line itself out and mutes what comes after it.
    EXPECT_EQ(Steps(3), "! . .");  // the ">OK" that follows never comes
}

// The second record never reaches the instrument; the text comes back in
// place of its answer, and the instrument counts only what it got.
TEST_F(SimFaultSteps, SwallowLosesARecordAndAnswersWithTheText)
{
    Use("swallow=r2/\\x9a+\\r\\n");
    Send("#05erase\r");
    Steps(2);
    // Same data at the next address, 0050 instead of 0040, with the checksum lower by 10 hex to
    // match. The differing text lets the filter tell it from the first record.
    const std::string second = "@05:1000500005B66D2FCD2010CE511C0FF2E392541D2A\n\r";
    Send(kSlaveRecord);
    EXPECT_EQ(Steps(1), "+");
    Send(second);
    EXPECT_EQ(Steps(1), "[\x9a+\\r\\n]");
    EXPECT_EQ(sim.GetSnapshot().nRecordsTaken, 1u);
    Send(second);  // sent again: now it arrives
    EXPECT_EQ(Steps(1), "+");
    Send(kSlaveRecord);
    Steps(1);
    // Four records were sent, one was swallowed, and among them are only two different texts.
    EXPECT_EQ(filter.RecordLines(), 4u);
    EXPECT_EQ(filter.RecordLinesTaken(), 3u);
    EXPECT_EQ(filter.DifferentRecordLines(), 2u);
}

// Noise every 40 ms from the third record on, through the silence of a
// dead instrument: the bursts due go out at each 100 ms step.
TEST_F(SimFaultSteps, ChatterGoesOnThroughSilence)
{
    Use("stop-after-records=2,chatter=r3/40/+");
    Send("#05erase\r");
    Steps(2);
    for (int i = 0; i < 2; ++i) {
        Send(kSlaveRecord);
        EXPECT_EQ(Steps(1), "+");
    }
    Send(kSlaveRecord);
    // Bursts fall due at 0, 40, 80, 120, 160, 200 and so on. The step at 100 writes those of 40
    // and 80; the step at 200 writes three, because one due exactly then is included.
    EXPECT_EQ(Steps(5), "[+] [+]|[+] [+]|[+]|[+] [+]|[+] [+]|[+]|[+]");  // 40 ms apart: 0, 40, 80, 120 ...
}

}  // namespace
