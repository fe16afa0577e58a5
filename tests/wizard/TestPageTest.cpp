// The test-communications page against the simulator core and against
// silence, on a sped-up clock so that the link thread keeps pace.
#include "WizardFixture.h"

#include <algorithm>

#include "SimCorePort.h"
#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "transport/ComPort.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"

namespace {

// The passing and the corrupt result append their text to this one, while the missing answer
// replaces it, so the tests compare the whole label.
const char kWaiting[] = "Please wait while the Flash Download Wizard tests your serial port...";
// Text of the message box raised on silence. The page's own label then shows a different string,
// IDS_NO_ANSWER.
const char kNoPresence[] =
    "Instrument presence not detected!\n You can press <Back to try again.\nThe current firmware version numbers "
    "were not read.\n You may have a corrupt Master Application.\n You can press Next> to attempt a recovery.";

// Runs the page with the real link thread against a simulated port. The page and the thread share
// the global link object and the clock, so a test drives the page in steps and then looks at what
// the port was sent.
class TestPage : public WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // Set after the base set-up, so that the fast clock is the one in force when the page and
        // the link thread start.
        SetClock(&fast);
        port = std::make_unique<CSimCorePort>();
        // The open function is a plain function pointer and cannot carry an object, so it finds
        // the test's port through this static pointer.
        CSimCorePort::s_pCurrent = port.get();
        g_pfnOpenPort = &CSimCorePort::Open;
    }
    void TearDown() override
    {
        // The link thread uses the port, so it is stopped first; the port is freed only after the
        // base has torn down the rest.
        g_LinkThread.Stop(1);
        WizardFixture::TearDown();
        port.reset();
    }
    void ShowTestPage()
    {
        OpenSheet();
        ASSERT_TRUE(sheet->SetActivePage(1));  // the demo page shows Back
        ASSERT_TRUE(sheet->SetActivePage(3));
        ui.ProcessPosted();
        // Taken once the page is shown and its posted messages are handled, so the limits and
        // elapsed times below leave out opening the sheet.
        started = GetTickCount();
    }
    // The page's timer is active for as long as its test runs, so having no active timer is the
    // sign that a result was reached.
    bool Running() { return !ui.ActiveTimers(sheet->m_TestPage).empty(); }
    // Runs the page until its timer stops; the highest bar position seen.
    int RunToEnd(uint32_t limitMs)
    {
        int highest = 0;
        // The limit counts from `started`, not from this call. A second call without resetting
        // `started` therefore needs a larger limit: after 15000, a limit of 60000 leaves 45000 ms.
        while (Running() && GetTickCount() - started < limitMs) {
            ui.RunFor(100);
            highest = std::max(highest, ui.ButtonState(IDC_TEST_PROGRESS).exists
                                            ? sheet->m_TestPage.GetDlgItem(IDC_TEST_PROGRESS)->GetPos()
                                            : 0);
        }
        return highest;
    }
    int IdentityQueries()
    {
        // Counts exact matches of the command with its carriage return, so other traffic from the
        // link thread does not disturb the number.
        auto w = port->Written();
        return static_cast<int>(std::count(w.begin(), w.end(), "*IDN?\r"));
    }
    CControl& Bar() { return *sheet->m_TestPage.GetDlgItem(IDC_TEST_PROGRESS); }

    CSystemClock fast{50.0};
    std::unique_ptr<CSimCorePort> port;
    uint32_t started = 0;
};

TEST_F(TestPage, AnInstrumentThatAnswersPassesWithinAFewTicks)
{
    ShowTestPage();
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).enabled);
    EXPECT_FALSE(ui.ButtonState(ID_WIZNEXT).enabled);
    EXPECT_EQ(ui.Text(IDC_TEST_STATUS), kWaiting);
    // Both buttons are off while the outcome is Running, so the operator can leave neither way
    // until the page has judged the reply.
    EXPECT_EQ(sheet->m_TestPage.Outcome(), CTestSerial::EOutcome::Running);
    RunToEnd(15000);
    EXPECT_EQ(sheet->m_TestPage.Outcome(), CTestSerial::EOutcome::Answered);
    EXPECT_FALSE(Running());
    // 6000 ms is room for twelve ticks, far below the twenty seconds and more that silence takes.
    EXPECT_LT(GetTickCount() - started, 6000u) << "a few 500 ms ticks";
    EXPECT_EQ(sheet->m_TestPage.Step(), CTestSerial::STEP_ANSWERED);
    EXPECT_EQ(ui.Text(IDC_TEST_STATUS), std::string(kWaiting) + "\n\nSerial communications OK.  Click Next to proceed.");
    // The bar jumps to its end on an answer, although only a few ticks have passed.
    EXPECT_EQ(Bar().GetPos(), 100);
    EXPECT_TRUE(Bar().IsWindowVisible());
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).enabled);
    EXPECT_TRUE(ui.ButtonState(ID_WIZNEXT).enabled);
    EXPECT_EQ(IdentityQueries(), 1);
    EXPECT_EQ(BoxCount(), 0);
    EXPECT_TRUE(g_LinkThread.IsRunning()) << "the link thread runs on for the later pages";
    ui.Click(IDHELP);
    EXPECT_EQ(ui.HelpTopics().back(), 103);
}

TEST_F(TestPage, SilenceFailsAfterALittleOverTwentySecondsWithTheBoxAndTheFlag)
{
    port->silent = true;
    ShowTestPage();
    // Queued ahead of the run, since the failure box comes up inside RunToEnd.
    Answer(IDOK);
    int highest = RunToEnd(40000);
    uint32_t elapsed = GetTickCount() - started;
    EXPECT_FALSE(Running());
    // The window is given on both sides: the page must neither give up early nor wait much past
    // its limit.
    EXPECT_GT(elapsed, 21000u);
    EXPECT_LT(elapsed, 25000u);
    EXPECT_LE(highest, 100);
    EXPECT_EQ(ui.Text(IDC_TEST_STATUS), LoadString(IDS_NO_ANSWER)) << "the failure text replaces the waiting text";
    EXPECT_EQ(sheet->m_TestPage.Outcome(), CTestSerial::EOutcome::NoAnswer);
    EXPECT_FALSE(Bar().IsWindowVisible());
    ASSERT_EQ(BoxCount(), 1);
    EXPECT_EQ(LastBox().text, kNoPresence);
    EXPECT_EQ(LastBox().flags, MB_OK | MB_ICONWARNING);
    // The flag tells the later pages that no instrument was seen. Next stays enabled beside it,
    // because the box offers a recovery that way.
    EXPECT_EQ(g_InstrumentLink.m_bNoPresence, 1);
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).enabled);
    EXPECT_TRUE(ui.ButtonState(ID_WIZNEXT).enabled);
    EXPECT_TRUE(g_LinkThread.IsRunning()) << "the failure does not stop the thread";
}

// The same silence as above under the other descriptor: the label changes, but no box comes up and
// the no-presence flag stays 0.
TEST_F(TestPage, VariantOneFailureOnlyReplacesTheText)
{
    UseVariant(g_VariantQor);
    port->silent = true;
    ShowTestPage();
    RunToEnd(40000);
    EXPECT_EQ(ui.Text(IDC_TEST_STATUS), LoadString(IDS_NO_ANSWER));
    EXPECT_NE(LoadString(IDS_NO_ANSWER).find("Qor hardware"), std::string::npos);
    EXPECT_EQ(BoxCount(), 0);
    EXPECT_EQ(g_InstrumentLink.m_bNoPresence, 0);
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).enabled);
    EXPECT_TRUE(ui.ButtonState(ID_WIZNEXT).enabled);
}

// Going back undoes what the failure left behind. The flag, the thread and the bar must all start
// anew, or the second test would begin with the first one's result.
TEST_F(TestPage, BackAfterAFailureClearsTheFlagStopsTheThreadAndNextTestsAgainFromAnEmptyBar)
{
    port->silent = true;
    ShowTestPage();
    Answer(IDOK);
    RunToEnd(40000);
    ASSERT_EQ(g_InstrumentLink.m_bNoPresence, 1);
    ASSERT_TRUE(Back());
    EXPECT_EQ(ui.ActivePage(), &sheet->m_SerialPage);
    EXPECT_EQ(g_InstrumentLink.m_bNoPresence, 0);
    EXPECT_FALSE(g_LinkThread.IsRunning());
    // The count is compared right after the thread is seen stopped, so closing the port is part of
    // stopping and does not wait for the next start.
    EXPECT_EQ(port->Closes(), 1) << "the thread closed its port";

    port->silent = false;
    ASSERT_TRUE(Next());
    // Reset by hand, because Next shows the page without passing through ShowTestPage and RunToEnd
    // measures from this value.
    started = GetTickCount();
    // 600 ms is enough for one 500 ms tick, so a bar still holding the first test's position would
    // stand far above 2.
    ui.RunFor(600);
    EXPECT_LE(Bar().GetPos(), 2) << "the test starts from an empty bar";
    EXPECT_TRUE(Bar().IsWindowVisible());
    RunToEnd(15000);
    EXPECT_EQ(sheet->m_TestPage.Step(), CTestSerial::STEP_ANSWERED);
    EXPECT_EQ(port->Opens(), 2) << "a fresh thread opened the port again";
}

// After a success the thread keeps its port, so a repeated test must reuse it and yet ask again
// instead of taking the old reply as its answer.
TEST_F(TestPage, BackFromTheVersionsPageTestsAgainOnTheRunningThread)
{
    ShowTestPage();
    RunToEnd(15000);
    ASSERT_EQ(sheet->m_TestPage.Step(), CTestSerial::STEP_ANSWERED);
    ASSERT_TRUE(Next());
    ASSERT_EQ(ui.ActivePage(), &sheet->m_VersionsPage);
    ASSERT_TRUE(Back());
    ASSERT_EQ(ui.ActivePage(), &sheet->m_TestPage);
    started = GetTickCount();
    RunToEnd(15000);
    EXPECT_EQ(sheet->m_TestPage.Step(), CTestSerial::STEP_ANSWERED);
    EXPECT_EQ(port->Opens(), 1) << "Start did nothing: the thread was running";
    // One query for each of the two visits to the page.
    EXPECT_EQ(IdentityQueries(), 2) << "the identity query is sent anew";
}

TEST_F(TestPage, AVersionBelowZeroIsCorruptAndOnlyBackLeadsOn)
{
    // The last field holds -1.00 and 2.00 parted by a dash; the leading minus must be read as a
    // sign and not as the separator.
    port->strIdentity = "KELDMORE,QOR40-15,123,-1.00-2.00";
    ShowTestPage();
    RunToEnd(15000);
    EXPECT_EQ(sheet->m_TestPage.Step(), CTestSerial::STEP_CORRUPT_REPLY);
    EXPECT_EQ(ui.Text(IDC_TEST_STATUS), kWaiting + LoadString(IDS_VERSIONS_CORRUPT));
    // The instrument did answer, so this is neither silence nor success: no box is raised, and
    // Next stays off because there are no usable versions.
    EXPECT_EQ(sheet->m_TestPage.Outcome(), CTestSerial::EOutcome::CorruptReply);
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).enabled);
    EXPECT_FALSE(ui.ButtonState(ID_WIZNEXT).enabled);
    EXPECT_LT(Bar().GetPos(), 100);
    EXPECT_EQ(BoxCount(), 0);
}

// A query whose writes all fail ends like one nobody answers.
TEST_F(TestPage, WritesThatNeverGetOutFailAsSilenceDoes)
{
    port->failWrites = true;
    ShowTestPage();
    Answer(IDOK);
    int highest = RunToEnd(40000);
    uint32_t elapsed = GetTickCount() - started;
    EXPECT_FALSE(Running());
    EXPECT_GT(elapsed, 20000u);
    EXPECT_LT(elapsed, 25000u);
    EXPECT_LE(highest, 100);
    // The port records no failed write, so zero here shows that the query never reached the line.
    EXPECT_EQ(IdentityQueries(), 0);
    EXPECT_EQ(ui.Text(IDC_TEST_STATUS), LoadString(IDS_NO_ANSWER));
    ASSERT_EQ(BoxCount(), 1);
    EXPECT_EQ(LastBox().text, kNoPresence);
    EXPECT_TRUE(ui.ButtonState(ID_WIZNEXT).enabled);
}

// Writes that fail for a while, then a query nobody answers: the page waits
// longer than the bar takes to fill, and the bar stops at its end.
TEST_F(TestPage, TheBarNeverPassesItsEnd)
{
    port->failWrites = true;
    port->silent = true;
    ShowTestPage();
    Answer(IDOK);
    int highest = RunToEnd(15000);
    // Confirms that the first 15 seconds ended by the limit and not by a result, so the writes are
    // let through in the middle of a test.
    ASSERT_TRUE(Running());
    port->failWrites = false;
    // Both stretches belong to one test, so the higher of the two peaks is kept.
    highest = std::max(highest, RunToEnd(60000));
    // The failed writes used about 15 seconds, and the query that then goes out gets its own wait
    // for an answer, which together passes 30000 ms.
    EXPECT_GT(GetTickCount() - started, 30000u);
    EXPECT_FALSE(Running());
    EXPECT_EQ(highest, 100);
    EXPECT_EQ(sheet->m_TestPage.Progress(), 100);
    EXPECT_EQ(IdentityQueries(), 1);
}

// No port to open: the page says why and lets the operator go back.
TEST_F(TestPage, APortThatCannotBeOpenedIsReportedAndBackIsOffered)
{
    // Without a current port and with the real open function in place, nothing simulated can
    // answer; port number -1 then makes the opening fail.
    CSimCorePort::s_pCurrent = nullptr;  // the open function finds no port
    g_pfnOpenPort = &OpenComPort;
    g_InstrumentLink.SetPortNumber(-1);
    ShowTestPage();
    RunToEnd(20000);
    EXPECT_FALSE(Running());
    // Looks for the fixed part of the message only, as the reason given with it may differ between
    // systems.
    EXPECT_NE(ui.Text(IDC_TEST_STATUS).find("The serial port could not be opened"), std::string::npos)
        << ui.Text(IDC_TEST_STATUS);
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).enabled);
    // Unlike silence, a port that cannot be opened leaves no way forward: with no line there is
    // nothing a recovery could use.
    EXPECT_FALSE(ui.ButtonState(ID_WIZNEXT).enabled);
}

}  // namespace
