// The adapter pulled out and plugged back in: the pseudo-terminal behind the
// port's device path goes away, and a new one comes up behind the same path.
// Retry on the connect page, and Back then Next on the test page, open the
// port afresh; both pages say that the adapter can be plugged back in.
#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "ui/PropertySheetEx.h"
#include "ui/headless/HeadlessBackend.h"
#include "simulator/SimPtyService.h"
#include "transport/ComPort.h"
#include "wizard/DownloadPage.h"
#include "wizard/FinishPage.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/TestSerial.h"
#include "wizard/Variant.h"
#include "wizard/WizardState.h"

#include "tests/support/LeadPage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Both pages start the hint with these words and end it their own way: "press Retry." on the
// connect page, "press <Back, then Next to test again." on the test page.
const char kPlugBackIn[] = "The adapter can be plugged back in: then ";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the real link code against a simulated instrument whose device path is a link in a private
// temporary directory. PlugIn makes the link appear and PullOut takes it away, while the profile
// keeps naming the same path throughout, so an open that succeeds after a replug can only have
// gone through the new terminal.
class Replug : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(&m_clock);
        SetUiBackend(&ui);
        ResetWizardState();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/vorlane-replug-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_strDir = pattern;
        m_strLink = m_strDir + "/ttyUSB0";
        ASSERT_TRUE(Profile().WriteString("Settings", "COM1 Device", m_strLink));
        // Ports count from 0 here: 0 is the COM1 whose device path was just written to the
        // profile.
        g_InstrumentLink.SetPortNumber(0);
        m_savedOpen = g_pfnOpenPort;
        g_pfnOpenPort = &OpenComPort;
        // Nobody is there to answer: a box with OK alone gets OK, and any question gets No.
        ui.SetMessageBoxAnswerer([](const CMessageBoxInfo& info) { return info.Buttons() == MB_OK ? IDOK : IDNO; });
    }
    // The order matters. The sheet ends while the backend can still deliver its messages, and the
    // link thread stops before the link is reset and the instrument goes. The backend and the
    // clock are members of this fixture, so the global pointers to them are cleared before it is
    // destroyed.
    void TearDown() override
    {
        if (m_pSheet) {
            m_pSheet->EndDialog(IDCANCEL);
            ui.ProcessPosted();
        }
        g_LinkThread.Stop(1);
        g_InstrumentLink.Reset();
        g_InstrumentLink.m_bNoPresence = 0;
        m_pSheet.reset();
        m_instrument.reset();
        g_pfnOpenPort = m_savedOpen;
        SetUiBackend(nullptr);
        SetClock(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }

    // A new adapter behind the same device path, the instrument on it.
    void PlugIn(const std::string& faults = std::string())
    {
        m_instrument = std::make_unique<CSimPtyService>();
        CSimPtyService::SOptions options;
        options.strLinkPath = m_strLink;
        // No operator stands at the instrument, so the simulator does the power cycle the connect
        // page waits for.
        options.bAutoPowerCycle = true;
        options.strFaults = faults;
        ASSERT_TRUE(m_instrument->Start(options)) << m_instrument->LastError();
    }
    // The adapter pulled out: the pseudo-terminal and its path go away.
    void PullOut()
    {
        m_instrument.reset();
        // symlink_status looks at the link itself. Following it would also report a dangling link
        // as absent and so hide one left behind.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_strLink)));
    }
    bool Until(const std::function<bool()>& done, uint32_t limitMs) { return ui.RunUntil(done, limitMs); }
    // Timer 1 runs while the page is at work. Its end says only that the page has finished, not
    // how, so the caller checks the result as well.
    bool RunTimer(const CUiWindow& page) const
    {
        for (unsigned id : ui.ActiveTimers(page))
            if (id == 1)
                return true;
        return false;
    }
    // The page under test sits at index 1, between the lead page at 0 and the finish page at 2.
    // SetActivePage(1) shows it, and Back from it lands on the lead page.
    void Build(CPropertyPageEx& page)
    {
        m_pSheet = std::make_unique<CPropertySheetEx>(LoadString(IDS_WIZARD_TITLE));
        m_pSheet->AddPage(&m_lead);
        m_pSheet->AddPage(&page);
        m_pSheet->AddPage(&m_finish);
        ui.Create(*m_pSheet);
    }

    CSystemClock m_clock{10.0};
    CHeadlessBackend ui;
    CLeadPage m_lead;
    CFinishPage m_finish;
    std::unique_ptr<CPropertySheetEx> m_pSheet;
    std::unique_ptr<CSimPtyService> m_instrument;
    std::string m_strDir;
    std::string m_strLink;
    PortOpenFn m_savedOpen = nullptr;
};

TEST_F(Replug, RetryOnTheConnectPageOpensTheReplacedAdapter)
{
    ASSERT_TRUE(Variant().bHasRetry);
    PlugIn();
    g_InstrumentLink.Reset();
    g_LinkThread.Start();
    ASSERT_TRUE(Until([] { return g_InstrumentLink.IsOpen() != 0; }, 5000));
    ASSERT_EQ(g_InstrumentLink.LastOpenStatus(), COMM_SUCCESS);
    PullOut();
    // The loss is noticed in the background. It must be known before the page is built, so that
    // the page meets a line that is already gone.
    ASSERT_TRUE(Until([] { return g_InstrumentLink.IsLineGone() != 0; }, 5000));

    CDownloadPage connect;
    Build(connect);
    const uint32_t shown = GetTickCount();
    ASSERT_TRUE(m_pSheet->SetActivePage(1));
    // The limit is far above the 5000 ms expected below, so a slow page fails on its measured time
    // and not on this wait.
    ASSERT_TRUE(Until([&] { return connect.LinkLost(); }, 30000));
    EXPECT_LT(GetTickCount() - shown, 5000u) << "a gone line is no reply to wait 20 s for";
    std::string text = connect.GetDlgItemText(IDC_PAGE_TEXT);
    EXPECT_TRUE(Contains(text, LoadString(IDS_LINK_LOST) + "\nCOM1 (" + m_strLink + ") went away: ")) << text;
    EXPECT_TRUE(Contains(text, std::string(kPlugBackIn) + "press Retry.")) << text;

    // Retry with the adapter still out: the port cannot be opened, and the
    // page says so.
    ASSERT_TRUE(ui.Click(IDC_RETRY));
    ASSERT_TRUE(Until([&] { return connect.LinkLost(); }, 60000));
    text = connect.GetDlgItemText(IDC_PAGE_TEXT);
    EXPECT_TRUE(Contains(text, "The serial port could not be opened (No 8250 present: No such file or directory).\n" +
                                   std::string(kPlugBackIn) + "press Retry."))
        << text;

    // Plugged back in: Retry reaches the instrument through the new terminal.
    PlugIn();
    ASSERT_TRUE(ui.Click(IDC_RETRY));
    ASSERT_TRUE(Until([&] { return !RunTimer(connect); }, 120000));
    text = connect.GetDlgItemText(IDC_PAGE_TEXT);
    EXPECT_TRUE(connect.Completed()) << text;
    // Compared whole, so any text left over from the two failed attempts would make it differ.
    EXPECT_EQ(text, "\n\n" + LoadString(IDS_CONNECTING) + "OK" + LoadString(IDS_JUMPING_MASTER_FMON) +
                        "OK\nPlease wait for system to boot...OK" + LoadString(IDS_MASTER_FMON_REACHED));
    EXPECT_EQ(g_InstrumentLink.IsLineGone(), 0);
    EXPECT_EQ(g_InstrumentLink.LineFault(), "");
    // The count belongs to the instrument just plugged in, as PlugIn made a new one.
    EXPECT_GE(m_instrument->PowerCycleCount(), 1u);
}

TEST_F(Replug, BackAndNextOnTheTestPageOpenTheReplacedAdapter)
{
    // The identity query goes unanswered, and meanwhile the adapter is pulled.
    PlugIn("drop=1");
    CTestSerial test;
    Build(test);
    ASSERT_TRUE(m_pSheet->SetActivePage(1));
    // An awaited reply shows that the query is out. Pulling the adapter any earlier could test a
    // failed open instead of a line lost during the wait.
    ASSERT_TRUE(Until([] { return g_InstrumentLink.AnyAwaited() != 0; }, 10000));
    PullOut();
    ASSERT_TRUE(Until([&] { return test.Outcome() != CTestSerial::EOutcome::Running; }, 30000));
    EXPECT_EQ(test.Outcome(), CTestSerial::EOutcome::NoAnswer);
    std::string status = test.GetDlgItemText(IDC_TEST_STATUS);
    EXPECT_TRUE(Contains(status, LoadString(IDS_NO_ANSWER) + "\nCOM1 (" + m_strLink + ") went away: ")) << status;
    EXPECT_TRUE(Contains(status, std::string(kPlugBackIn) + "press <Back, then Next to test again.")) << status;

    PlugIn();
    // The test page has to be left first, since showing it again is what starts a new test. The
    // new instrument has no faults, so this time the query is answered.
    ASSERT_TRUE(ui.Click(ID_WIZBACK));
    ui.ProcessPosted();
    ASSERT_EQ(m_pSheet->GetActivePage(), &m_lead);
    ASSERT_TRUE(m_pSheet->SetActivePage(1));
    ASSERT_TRUE(Until([&] { return test.Outcome() != CTestSerial::EOutcome::Running; }, 30000));
    EXPECT_EQ(test.Outcome(), CTestSerial::EOutcome::Answered) << test.GetDlgItemText(IDC_TEST_STATUS);
    EXPECT_EQ(g_InstrumentLink.IsLineGone(), 0);
}

}  // namespace
