// The simulator's fault mode: the option text, and what each fault does to
// the reply lines, step by step.
#include "platform/Clock.h"
#include "simulator/SimFaults.h"
#include "simulator/SimQylWnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct SParseRow {
    const char* text;
    bool ok;
    const char* error;  // part of the message when not ok
};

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
};

TEST(SimFaultsText, Table)
{
    for (const SParseRow& row : kParseRows) {
        SCOPED_TRACE(row.text);
        CSimFaults faults;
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

TEST(SimFaultsText, ItemsBecomeRules)
{
    CSimFaults f;
    std::string error;
    ASSERT_TRUE(f.Parse("delay=r5/2500,drop=~em>,stop-after-records=7", error)) << error;
    ASSERT_EQ(f.rules.size(), 2u);
    EXPECT_EQ(f.rules[0].action, CSimFaultRule::DELAY);
    EXPECT_EQ(f.rules[0].select, CSimFaultRule::RECORD);
    EXPECT_EQ(f.rules[0].nNumber, 5u);
    EXPECT_EQ(f.rules[0].dwDelayMs, 2500u);
    EXPECT_EQ(f.rules[1].action, CSimFaultRule::DROP);
    EXPECT_EQ(f.rules[1].select, CSimFaultRule::MATCH);
    EXPECT_EQ(f.rules[1].strText, "em>");
    EXPECT_EQ(f.nStopAfterRecords, 7u);
}

TEST(SimFaultsText, EnvironmentReachesEverySimulator)
{
    setenv(CSimFaults::kEnvironment, "drop=1", 1);
    CSimQylWnd good(nullptr);
    setenv(CSimFaults::kEnvironment, "drop=nothing", 1);
    CSimQylWnd bad(nullptr);
    unsetenv(CSimFaults::kEnvironment);
    CSimQylWnd none(nullptr);
    EXPECT_EQ(good.Faults().rules.size(), 1u);
    EXPECT_TRUE(good.FaultError().empty());
    EXPECT_FALSE(bad.Faults().Any());
    EXPECT_NE(bad.FaultError().find(CSimFaults::kEnvironment), std::string::npos);
    EXPECT_FALSE(none.Faults().Any());
}

TEST(SimFaultsText, RecordLines)
{
    for (const char* yes : {"S315000200...\r", "@05:1000400005\n\r", ":00000001FF\r\n", "S9"})
        EXPECT_TRUE(CSimFaults::IsRecordLine(yes)) << yes;
    for (const char* no : {"SYST05:UPGRADE\r", "#05erase\r", "*IDN?\r", "S", "@05x", ""})
        EXPECT_FALSE(CSimFaults::IsRecordLine(no)) << no;
}

class CSink : public ISimReplySink {
public:
    void WriteReply(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// The instrument on a manual clock: each step is 100 ms; what each step
// wrote, "." for nothing and "|" between two lines of one step.
class SimFaultSteps : public ::testing::Test {
protected:
    SimFaultSteps() { SetClock(&clock); }
    ~SimFaultSteps() override { SetClock(nullptr); }
    void Use(const char* text)
    {
        CSimFaults f;
        std::string error;
        ASSERT_TRUE(f.Parse(text, error)) << error;
        sim.SetFaults(f);
    }
    std::string Steps(int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i) {
            sink.lines.clear();
            sim.OnTimer(1);
            clock.Advance(100);
            std::string step;
            for (const std::string& l : sink.lines)
                step += (step.empty() ? "" : "|") + l;
            out += (i ? " " : "") + (step.empty() ? std::string(".") : step);
        }
        return out;
    }
    CManualClock clock{5000};
    CSink sink;
    CSimQylWnd sim{&sink};
};

TEST_F(SimFaultSteps, DropTheSecondReply)
{
    Use("drop=2");
    sim.Parse("FakeIt\r");
    EXPECT_EQ(Steps(1), ">");
    sim.Parse("FakeIt\r");
    EXPECT_EQ(Steps(2), ". .");
    sim.Parse("FakeIt\r");
    EXPECT_EQ(Steps(1), ">");
}

TEST_F(SimFaultSteps, DelayHoldsTheLineForItsTime)
{
    Use("delay=~boots/350");
    sim.Parse("slaveboots\r");
    EXPECT_EQ(Steps(5), ". . . . boots");
}

TEST_F(SimFaultSteps, TwiceWritesAgainAtTheNextStep)
{
    Use("twice=1");
    sim.Parse("*IDN?\r");
    EXPECT_EQ(Steps(3), "KELDMORE, QOR40-15, 123123123, 1.08-1.02 KELDMORE, QOR40-15, 123123123, 1.08-1.02 .");
}

TEST_F(SimFaultSteps, GarbleAndNakReplaceTheLine)
{
    Use("garble=~em>,nak=r2");
    sim.Parse("\x01\x03\x01");
    EXPECT_EQ(Steps(1), "?m>");
    sim.Parse("#05erase\r");
    EXPECT_EQ(Steps(2), "! >OK");  // the download begins
    for (int i = 0; i < 3; ++i) {
        sim.Parse("@05:1000400005B66D2FCD2010CE511C0FF2E392541D3A\n\r");
        Steps(0);
        EXPECT_EQ(Steps(1), i == 1 ? "-" : "+") << i;
    }
}

TEST_F(SimFaultSteps, StopAfterRecordsSilencesEverythingLater)
{
    Use("stop-after-records=2");
    sim.Parse("#05erase\r");
    Steps(2);
    std::string answers;
    for (int i = 0; i < 3; ++i) {
        sim.Parse("@05:1000400005B66D2FCD2010CE511C0FF2E392541D3A\n\r");
        answers += Steps(1);
    }
    EXPECT_EQ(answers, "++.");
    sim.Parse("*IDN?\r");
    EXPECT_EQ(Steps(2), ". .");
    EXPECT_FALSE(sim.LineClosed());
    EXPECT_EQ(sim.GetSnapshot().nRecordLines, 3u);
}

TEST_F(SimFaultSteps, CloseAfterRecordsTellsTheOwner)
{
    Use("close-after-records=1");
    sim.Parse("S315000200100002044C00020786000208A8000204320D\r");
    EXPECT_FALSE(sim.LineClosed());
    sim.Parse("S315000200100002044C00020786000208A8000204320D\r");
    EXPECT_TRUE(sim.LineClosed());
    EXPECT_EQ(Steps(1), ".");
}

}  // namespace
