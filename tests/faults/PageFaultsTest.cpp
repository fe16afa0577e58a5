// The wizard's download pages, headless, against the instrument with each
// fault: what the pages show, whether Next leads on to the finish page, and
// whether an upgrade is counted. Each row runs in a child process
// of this binary, so the engine's upgrade flags are those of that row only.
#include "ChildProcess.h"
#include "SimCorePort.h"

#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "ui/PropertySheetEx.h"
#include "ui/headless/HeadlessBackend.h"
#include "transport/SerialConnection.h"
#include "wizard/DownloadPage.h"
#include "wizard/FinishPage.h"
#include "wizard/KolvTargetPage.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/StringTable.h"
#include "wizard/VuskTargetPage.h"
#include "wizard/WizardState.h"

#include "tests/support/LeadPage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kLost = "\n\nSerial communications lost.";
const char* const kAllDone = "\n\nAll Slave Downloads Complete";

struct SPageRow {
    const char* name;
    const char* faults;
    std::vector<int> channels;
    bool done;        // the page ends with every channel done
    int flags;        // upgrade flags afterwards
    bool resent;      // a record line reached the instrument more than once
};

const SPageRow kPageRows[] = {
    {"clean", "", {5}, true, 8, false},
    {"dropped_record_reply", "drop=r3", {5}, true, 8, true},
    {"late_record_reply", "delay=r3/2500", {5}, true, 8, true},
    {"refused_record", "nak=r3", {5}, true, 8, true},
    {"double_answer", "twice=r3", {5}, true, 8, false},
    {"silent_mid_stream", "stop-after-records=10", {5}, false, 0, true},
    // An end marker before the end record is no end: the stream goes on.
    {"stray_end_marker", "inject=r20/x*", {5}, true, 8, false},
    {"noise_from_record_on", "noise=r20+", {5}, false, 0, true},
    {"mute_mid_stream", "mute=r20+", {5}, false, 0, true},
    {"unplugged_mid_stream", "close-after-records=10", {5}, false, 0, false},
    {"jump_unanswered", "drop=~$,drop=~VER:", {5}, false, 0, false},
    {"erase_unanswered", "drop=~!", {5}, false, 0, false},
};

// Steps the engine on the loop, as the link thread would, every 10 ms.
class CLinkPump : public CUiWindow {
public:
    void OnTimer(unsigned) override
    {
        g_InstrumentLink.ReceiveStep();
        g_InstrumentLink.SendStep();
    }
};

bool RunTimer(const CHeadlessBackend& ui, const CUiWindow& page)
{
    for (unsigned id : ui.ActiveTimers(page))
        if (id == 1)
            return true;
    return false;
}

std::string Escape(const std::string& s)
{
    std::string out = CSerialConnection::TraceText(s);
    for (char& c : out)
        if (c == '|')
            c = '!';
    return out;
}

TEST(FaultsChild, DISABLED_SlavePage)
{
    const SPageRow& row = kPageRows[std::atoi(std::getenv("FAULTS_ROW"))];
    CManualClock clock(50000);
    SetClock(&clock);
    CHeadlessBackend ui;
    SetUiBackend(&ui);
    ResetWizardState();
    ui.SetMessageBoxAnswerer([](const CMessageBoxInfo& info) { return info.Buttons() == MB_OK ? IDOK : IDNO; });
    for (int c : row.channels)
        g_abSlaveChannels[c - 1] = 1;

    CSimFaults faults;
    std::string error;
    ASSERT_TRUE(faults.Parse(row.faults, error)) << error;
    CSimCorePort line(faults);
    CSimCorePort::s_pCurrent = &line;
    g_pfnOpenPort = &CSimCorePort::Open;
    ASSERT_NE(g_InstrumentLink.Open(), nullptr);
    g_InstrumentLink.Reset();
    CLinkPump pump;
    pump.SetTimer(1, 10);

    CLeadPage lead;
    CVuskTargetPage slave;
    CFinishPage finish;
    CPropertySheetEx sheet(LoadString(IDS_WIZARD_TITLE));
    sheet.AddPage(&lead);
    sheet.AddPage(&slave);
    sheet.AddPage(&finish);
    ui.Create(sheet);
    ASSERT_TRUE(sheet.SetActivePage(1));
    // The page ends (done or failed) by stopping its Run timer.
    const bool ended = ui.RunUntil([&] { return !RunTimer(ui, slave); }, 3600000);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ui.RunFor(30000));  // nothing more happens afterwards
    const std::string text = slave.GetDlgItemText(IDC_PAGE_TEXT);
    const bool nextEnabled = ui.ButtonState(ID_WIZNEXT).enabled;
    ui.Click(ID_WIZNEXT);
    ui.ProcessPosted();
    const bool finishShown = sheet.GetActivePage() == &finish;
    int flags = -1;
    g_InstrumentLink.GetUpgradeFlags(flags);

    size_t records = 0, distinct = 0;
    std::string last;
    for (const std::string& w : line.Written())
        if (CSimQylWnd::IsRecordLine(w)) {
            ++records;
            distinct += w != last ? 1 : 0;
            last = w;
        }
    std::printf("@@ %s|%d|%d|%d|%zu|%zu|%d\n", Escape(text).c_str(), nextEnabled ? 1 : 0, finishShown ? 1 : 0, flags,
                records, distinct, g_InstrumentLink.GetRecordCount());
    std::fflush(stdout);

    sheet.EndDialog(IDCANCEL);
    ui.ProcessPosted();
    pump.KillTimer(1);
    g_InstrumentLink.Reset();
    g_InstrumentLink.Close();
    SetUiBackend(nullptr);
    SetClock(nullptr);
}

// The connect and master download pages, with the operator's power cycle.
struct SMasterRow {
    const char* name;
    const char* faults;
    bool connected;  // the connect page reaches the flash monitor
    bool done;       // the master page ends with the stream run out
    int flags;
    bool failWrites = false;  // no write ever gets out
};

const SMasterRow kMasterRows[] = {
    {"clean", "", true, true, 2},
    // Every line goes out, but the instrument says nothing after the end
    // record: no download, no upgrade flag.
    {"silent_mid_stream", "stop-after-records=10", true, false, 0},
    {"mute_mid_stream", "mute=r10+", true, false, 0},
    // The application does not answer after the boot wait.
    {"identity_unanswered_after_boot", "drop=~KELDMORE", true, false, 0},
    {"unplugged_mid_stream", "close-after-records=10", true, false, 0},
    {"boot_prompt_lost", "drop=~>", false, false, 0},
    {"flash_monitor_unanswered", "drop=~em>", false, false, 0},
    {"download_start_unanswered", "drop=~now", true, false, 0},
    // A UART reads a NUL while the instrument powers up: the prompts after
    // it are still seen.
    {"nul_before_prompts", "nul=~>", true, true, 2},
    {"nul_before_every_reply", "nul=1+", true, true, 2},
    // A port that takes nothing: the jump to the flash monitor is never
    // written, and that times out as an unanswered request.
    {"every_write_fails", "", false, false, 0, true},
};

TEST(FaultsChild, DISABLED_MasterPages)
{
    const SMasterRow& row = kMasterRows[std::atoi(std::getenv("FAULTS_ROW"))];
    CManualClock clock(50000);
    SetClock(&clock);
    CHeadlessBackend ui;
    SetUiBackend(&ui);
    ResetWizardState();
    CSimFaults faults;
    std::string error;
    ASSERT_TRUE(faults.Parse(row.faults, error)) << error;
    CSimCorePort line(faults);
    line.failWrites = row.failWrites;
    ui.SetMessageBoxAnswerer([&](const CMessageBoxInfo& info) {
        if (info.Buttons() != MB_OK)
            return IDNO;
        if (info.text.find("Turn the power") != std::string::npos)
            line.PowerCycleAfter(1000);
        return IDOK;
    });
    CSimCorePort::s_pCurrent = &line;
    g_pfnOpenPort = &CSimCorePort::Open;
    ASSERT_NE(g_InstrumentLink.Open(), nullptr);
    g_InstrumentLink.Reset();
    CLinkPump pump;
    pump.SetTimer(1, 10);

    CLeadPage lead;
    CDownloadPage connect;
    CKolvTargetPage master;
    CFinishPage finish;
    CPropertySheetEx sheet(LoadString(IDS_WIZARD_TITLE));
    sheet.AddPage(&lead);
    sheet.AddPage(&connect);
    sheet.AddPage(&master);
    sheet.AddPage(&finish);
    ui.Create(sheet);
    ASSERT_TRUE(sheet.SetActivePage(1));
    ASSERT_TRUE(ui.RunUntil([&] { return !RunTimer(ui, connect); }, 600000));
    ASSERT_TRUE(ui.RunFor(30000));
    const std::string connectText = connect.GetDlgItemText(IDC_PAGE_TEXT);
    const bool connected = ui.ButtonState(ID_WIZNEXT).enabled;
    std::string masterText;
    bool masterNext = false;
    if (connected) {
        ui.Click(ID_WIZNEXT);
        ui.ProcessPosted();
        EXPECT_EQ(sheet.GetActivePage(), &master);
        EXPECT_TRUE(ui.RunUntil([&] { return !RunTimer(ui, master); }, 3600000));
        ASSERT_TRUE(ui.RunFor(60000));
        masterText = master.GetDlgItemText(IDC_PAGE_TEXT);
        masterNext = ui.ButtonState(ID_WIZNEXT).enabled;
        ui.Click(ID_WIZNEXT);
        ui.ProcessPosted();
    }
    const bool finishShown = sheet.GetActivePage() == &finish;
    int flags = -1;
    g_InstrumentLink.GetUpgradeFlags(flags);
    std::printf("@@ %s|%s|%d|%d|%d|%d\n", Escape(connectText).c_str(), Escape(masterText + " ").c_str(),
                connected ? 1 : 0, masterNext ? 1 : 0, finishShown ? 1 : 0, flags);
    std::fflush(stdout);

    sheet.EndDialog(IDCANCEL);
    ui.ProcessPosted();
    pump.KillTimer(1);
    g_InstrumentLink.Reset();
    g_InstrumentLink.Close();
    SetUiBackend(nullptr);
    SetClock(nullptr);
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class MasterPageFaults : public ::testing::TestWithParam<int> {};

TEST_P(MasterPageFaults, PagesShowTheOutcomeAndCountOnlyWhatHappened)
{
    const SMasterRow& row = kMasterRows[GetParam()];
    CChildProcess child;
    ASSERT_TRUE(child.Spawn({ExecutablePath(), "--gtest_also_run_disabled_tests", "--gtest_filter=FaultsChild.DISABLED_MasterPages"},
                            {"VORLANE_FAULTS_CHILD=1", Format("FAULTS_ROW=%d", GetParam())}));
    const std::string result = child.ReadMarked(std::chrono::milliseconds(120000));
    EXPECT_EQ(child.Wait(), 0) << child.Errors();
    char connectText[4096] = {0}, masterText[4096] = {0};
    int connected = -1, masterNext = -1, shown = -1, flags = -1;
    ASSERT_EQ(std::sscanf(result.c_str(), "%4095[^|]|%4095[^|]|%d|%d|%d|%d", connectText, masterText, &connected,
                          &masterNext, &shown, &flags),
              6)
        << result;
    const std::string lost = Escape(kLost);
    EXPECT_EQ(connected, row.connected ? 1 : 0);
    if (!row.connected) {
        EXPECT_TRUE(EndsWith(connectText, lost)) << connectText;
    }
    if (row.connected && !row.done) {
        // The master text carries one blank more, so the field is never empty.
        EXPECT_TRUE(EndsWith(std::string(masterText).substr(0, std::strlen(masterText) - 1), lost)) << masterText;
    }
    EXPECT_EQ(masterNext, row.done ? 1 : 0);
    EXPECT_EQ(shown, row.done ? 1 : 0);  // the finish page only after a download that ran out
    EXPECT_EQ(flags, row.flags);
}

INSTANTIATE_TEST_SUITE_P(Table, MasterPageFaults, ::testing::Range(0, static_cast<int>(std::size(kMasterRows))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kMasterRows[info.param].name);
                         });

class PageFaults : public ::testing::TestWithParam<int> {};

TEST_P(PageFaults, SlavePageShowsTheOutcomeAndCountsOnlyWhatHappened)
{
    const SPageRow& row = kPageRows[GetParam()];
    CChildProcess child;
    ASSERT_TRUE(child.Spawn({ExecutablePath(), "--gtest_also_run_disabled_tests", "--gtest_filter=FaultsChild.DISABLED_SlavePage"},
                            {"VORLANE_FAULTS_CHILD=1", Format("FAULTS_ROW=%d", GetParam())}));
    const std::string result = child.ReadMarked(std::chrono::milliseconds(120000));
    EXPECT_EQ(child.Wait(), 0) << child.Errors();
    char text[4096] = {0};
    int next = -1, shown = -1, flags = -1, count = -1;
    size_t records = 0, distinct = 0;
    ASSERT_EQ(std::sscanf(result.c_str(), "%4095[^|]|%d|%d|%d|%zu|%zu|%d", text, &next, &shown, &flags, &records,
                          &distinct, &count),
              7)
        << result;
    const std::string shownText = text;
    if (row.done) {
        EXPECT_NE(shownText.find(Escape(kAllDone)), std::string::npos) << shownText;
        EXPECT_EQ(shownText.find(Escape(kLost)), std::string::npos) << shownText;
        EXPECT_EQ(next, 1);
        EXPECT_EQ(shown, 1);  // Next leads on to the finish page
        EXPECT_EQ(distinct, static_cast<size_t>(count));  // every record reached the instrument
    } else {
        EXPECT_EQ(shownText.size() >= 31 ? shownText.substr(shownText.size() - 31) : shownText, Escape(kLost));
        EXPECT_EQ(next, 0);   // only Cancel leads on
        EXPECT_EQ(shown, 0);  // the finish page is never reached
        EXPECT_TRUE(count == 0 || distinct < static_cast<size_t>(count)) << distinct << " of " << count;
    }
    EXPECT_EQ(flags, row.flags);
    EXPECT_EQ(records != distinct, row.resent);
}

INSTANTIATE_TEST_SUITE_P(Table, PageFaults, ::testing::Range(0, static_cast<int>(std::size(kPageRows))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kPageRows[info.param].name);
                         });

}  // namespace
