// The toy wizard on the headless backend with a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/Clock.h"
#include "platform/WaitCursor.h"
#include "ui/headless/HeadlessBackend.h"
#include "ui/headless/HeadlessObserver.h"
#include "tests/ui/ToySheet.h"

using namespace toy;

namespace {

// Runs each case against a three-page wizard without a window system. SetUp installs a manual
// clock and the headless backend globally; the test then plays the user through `ui` and reads the
// outcome from control states, page fields and the shared log. Clock time passes when RunFor,
// RunUntil, a modal loop or a wait inside a handler moves it on, so timer expectations can be
// exact to the millisecond. TearDown takes both globals back before the members they point to are
// destroyed.
class HeadlessSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(&clock);
        SetUiBackend(&ui);
    }
    void TearDown() override
    {
        SetUiBackend(nullptr);
        SetClock(nullptr);
    }
    int Count(const std::string& entry) const
    {
        return static_cast<int>(std::count(sheet.log.begin(), sheet.log.end(), entry));
    }
    // Ticks the welcome box and moves to the work page.
    void ToWork()
    {
        // ASSERT_* returns from this helper alone, so after a failure here the calling test still
        // goes on; look at the first failure reported.
        ui.Create(sheet);
        ASSERT_TRUE(ui.SetCheck(IDC_ALLOW, BST_CHECKED));
        ASSERT_TRUE(ui.Click(ID_WIZNEXT));
        ASSERT_EQ(ui.ActivePage(), &sheet.work);
    }
    // Runs the work page to its end.
    void FinishWork() { ASSERT_TRUE(ui.RunUntil([&] { return sheet.work.m_nTicks >= 10; }, 5000)); }

    // Members are destroyed in reverse order: the sheet first, then the backend, then the clock
    // they ran on. The clock does not start at zero, so tests compare differences of
    // GetTickCount().
    CManualClock clock{1000};
    CHeadlessBackend ui;
    ToySheet sheet;
};

TEST_F(HeadlessSheet, NextIsRefusedUntilThePageAllowsItAndEveryActivationIsReported)
{
    ui.Create(sheet);
    EXPECT_EQ(ui.ActivePage(), &sheet.welcome);
    EXPECT_EQ(Count("welcome:SetActive"), 1);
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).visible);

    // Click reports that the button took the click, not that the page changed: OnWizardNext()
    // returned -1 because the box was not ticked.
    EXPECT_TRUE(ui.Click(ID_WIZNEXT));
    EXPECT_EQ(ui.ActivePage(), &sheet.welcome) << "the page refused Next";
    EXPECT_EQ(Count("welcome:SetActive"), 1) << "a refusal is no activation";

    ui.SetCheck(IDC_ALLOW, BST_CHECKED);
    ui.Click(ID_WIZNEXT);
    EXPECT_EQ(ui.ActivePage(), &sheet.work);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).visible);
    EXPECT_FALSE(ui.Click(ID_WIZBACK)) << "Back is disabled while the page works";

    FinishWork();
    ui.Click(ID_WIZBACK);
    EXPECT_EQ(ui.ActivePage(), &sheet.welcome);
    EXPECT_EQ(Count("welcome:SetActive"), 2) << "Back activates too";
    EXPECT_EQ(ui.ButtonState(IDC_ALLOW).check, BST_CHECKED) << "the page keeps its state";

    ui.Click(ID_WIZNEXT);
    EXPECT_EQ(Count("work:SetActive"), 2);
    EXPECT_EQ(Count("work:Back"), 1);
}

TEST_F(HeadlessSheet, SetWizardButtonsIsPostedAndPressButtonIsSent)
{
    ToWork();
    // The work page read Next right after asking to disable it.
    EXPECT_TRUE(sheet.work.m_bNextEnabledAfterPost);
    EXPECT_FALSE(ui.ButtonState(ID_WIZNEXT).enabled) << "applied once the handler returned";
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).enabled);

    // Read at the tenth tick, so it must be set before FinishWork(). The page then starts a 3000
    // ms timer instead of enabling its buttons.
    sheet.work.m_bUnattended = true;
    FinishWork();
    EXPECT_FALSE(ui.ButtonState(ID_WIZNEXT).enabled);
    // 2990 + 10 = 3000 ms: the two steps bracket the advance timer, which started at the tenth
    // tick, where FinishWork() stopped.
    ASSERT_TRUE(ui.RunFor(2990));
    EXPECT_EQ(ui.ActivePage(), &sheet.work) << "the advance timer has not run out";
    ASSERT_TRUE(ui.RunFor(10));
    EXPECT_EQ(ui.ActivePage(), &sheet.summary) << "Press Next acts although Next is disabled";
    EXPECT_EQ(sheet.work.m_nIndexAfterPress, 2) << "the move happened inside the request";
    EXPECT_TRUE(ui.ActiveTimers(sheet.work).empty());
}

TEST_F(HeadlessSheet, PageTimersRunOnTheClock)
{
    ToWork();
    uint32_t start = GetTickCount();
    // Ticks fall at 100, 200, ... 900 ms after activation, so 999 ms hold nine of them and the
    // position is 9 * 10 = 90. One more millisecond brings the tenth.
    ASSERT_TRUE(ui.RunFor(999));
    EXPECT_EQ(sheet.work.m_nTicks, 9);
    EXPECT_EQ(sheet.work.m_pProgress->GetPos(), 90);
    EXPECT_EQ(GetTickCount() - start, 999u);
    EXPECT_FALSE(ui.ButtonState(ID_WIZNEXT).enabled);

    ASSERT_TRUE(ui.RunFor(1));
    EXPECT_EQ(sheet.work.m_nTicks, 10);
    EXPECT_EQ(ui.Text(IDC_STATUS), "Please wait while the toy works...OK");
    CControlState next = ui.ButtonState(ID_WIZNEXT);
    EXPECT_TRUE(next.enabled);
    EXPECT_TRUE(next.isDefault);
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).enabled);

    ASSERT_TRUE(ui.RunFor(5000));
    EXPECT_EQ(sheet.work.m_nTicks, 10) << "the page stopped its timer";
}

TEST_F(HeadlessSheet, SecondToLastPageRelabelsNextAndTheLastPageClosesTheSheet)
{
    ToWork();
    FinishWork();
    EXPECT_EQ(ui.Text(ID_WIZNEXT), "&Finish");
    EXPECT_FALSE(ui.ButtonState(IDCANCEL).visible);

    ui.PressEnter();  // Next is the default button
    EXPECT_EQ(ui.ActivePage(), &sheet.summary);
    CControlState finish = ui.ButtonState(ID_WIZFINISH);
    EXPECT_TRUE(finish.visible);
    EXPECT_TRUE(finish.enabled);
    EXPECT_EQ(finish.text, "Close");
    EXPECT_FALSE(ui.ButtonState(ID_WIZNEXT).visible);
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).visible);
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).enabled) << "the posted Finish-only request disabled Back";
    EXPECT_EQ(ui.Text(IDC_REPORT), "Nothing was changed.\nPress Close to end.");

    EXPECT_TRUE(ui.Click(ID_WIZFINISH));
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.ModalResult(), ID_WIZFINISH);
    EXPECT_EQ(Count("summary:Finish"), 1);
    EXPECT_EQ(ui.Sheet(), nullptr);
}

TEST_F(HeadlessSheet, NextOnTheLastPageEndsTheSheet)
{
    ToWork();
    FinishWork();
    ui.Click(ID_WIZNEXT);
    ASSERT_EQ(ui.ActivePage(), &sheet.summary);
    // Asked of the sheet directly, since Next is hidden on the summary page and a hidden button
    // takes no click.
    sheet.PressButton(PSBTN_NEXT);
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.ModalResult(), ID_WIZFINISH);
}

TEST_F(HeadlessSheet, RemovedPagesAreSkippedAndLoseTheirTimers)
{
    ToWork();
    ASSERT_EQ(ui.ActiveTimers(sheet.work).size(), 1u);
    FinishWork();
    ui.Click(ID_WIZBACK);
    ui.SetCheck(IDC_SKIP, BST_CHECKED);
    sheet.SetTimer(7, 100);  // the sheet's own timer outlives page changes
    // The page's timer ended at its tenth tick. It is started again while the page is inactive, so
    // that the removal has a live timer to take away.
    sheet.work.SetTimer(1, 100);
    ui.Click(ID_WIZNEXT);

    EXPECT_EQ(sheet.GetPageCount(), 2);
    EXPECT_EQ(sheet.GetPageIndex(&sheet.work), -1);
    EXPECT_EQ(sheet.work.GetSheet(), nullptr);
    EXPECT_EQ(ui.ActivePage(), &sheet.summary);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_TRUE(ui.ActiveTimers(sheet.work).empty()) << "a removed page's window is gone";
    EXPECT_EQ(ui.ActiveTimers(sheet).size(), 1u);

    sheet.work.m_nTicks = 0;
    ASSERT_TRUE(ui.RunFor(1000));
    EXPECT_EQ(sheet.work.m_nTicks, 0);
    sheet.PressButton(PSBTN_BACK);
    EXPECT_EQ(ui.ActivePage(), &sheet.welcome) << "Back skips the removed page";
}

TEST_F(HeadlessSheet, CancelAndTheCloseBoxAskTheActivePage)
{
    ui.SetApplicationTitle("Toy Wizard");
    ToWork();
    // One answer per question, in order: Cancel gets No, Alt+F4 gets No, Close() gets Yes. A
    // fourth question would read from an empty vector, so the list must grow with the test.
    std::vector<int> answers{IDNO, IDNO, IDYES};
    ui.SetMessageBoxAnswerer([&](const CMessageBoxInfo& info) {
        int a = answers.front();
        answers.erase(answers.begin());
        EXPECT_EQ(info.DefaultAnswer(), IDNO);
        return a;
    });
    ui.Click(IDCANCEL);
    EXPECT_FALSE(sheet.IsEnded());
    ui.SendSysKey(VK_F4, false);
    EXPECT_FALSE(sheet.IsEnded()) << "Alt+F4 asks the same question";
    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    const CMessageBoxRecord& box = ui.MessageBoxes()[0];
    EXPECT_EQ(box.info.text, "Quit the toy?");
    EXPECT_EQ(box.info.Buttons(), MB_YESNO);
    EXPECT_EQ(box.info.Icon(), MB_ICONWARNING);
    EXPECT_EQ(box.info.owner, &sheet.work);
    EXPECT_EQ(box.info.caption, "Toy Wizard") << "a box without caption takes the application's";

    ui.Close();
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.ModalResult(), IDCANCEL);
    EXPECT_FALSE(ui.HasError());
}

TEST_F(HeadlessSheet, AnUnansweredMessageBoxStopsTheRunWithAnError)
{
    ToWork();
    // No answerer is installed, so the backend records the box as unanswered, sets its error and
    // gives the page an answer other than Yes.
    ui.Click(IDCANCEL);
    ASSERT_TRUE(ui.HasError());
    EXPECT_NE(ui.Error().find("Quit the toy?"), std::string::npos) << ui.Error();
    EXPECT_FALSE(ui.MessageBoxes().back().answered);
    EXPECT_FALSE(sheet.IsEnded()) << "the safe answer (No) kept the wizard";
    EXPECT_FALSE(ui.RunFor(1000));
}

TEST_F(HeadlessSheet, DoModalEndsWithMinusOneWhenNobodyCanAnswer)
{
    // DoModal() blocks until the sheet ends, so the user's actions are queued beforehand and run
    // from inside its loop, once the controls exist.
    ui.Post([&] {
        ui.SetCheck(IDC_ALLOW, BST_CHECKED);
        ui.Click(ID_WIZNEXT);
        ui.Click(IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), -1);
    EXPECT_TRUE(ui.HasError());
    EXPECT_EQ(ui.Sheet(), nullptr);
}

TEST_F(HeadlessSheet, DoModalRunsTheSheetToItsEnd)
{
    sheet.work.m_bUnattended = true;
    ui.Post([&] {
        ui.SetCheck(IDC_ALLOW, BST_CHECKED);
        ui.Click(ID_WIZNEXT);
    });
    // Once on the summary page, close it from a timer of the sheet.
    struct Closer : CHeadlessObserver {
        CHeadlessBackend* ui;
        void PageActivated(CPropertySheetEx&, CPropertyPageEx& page) override
        {
            // 142 is the id of the summary template. The click is posted so that it runs after the
            // activation is complete, not from within this notification.
            if (page.Template().id == 142)
                ui->Post([this] { ui->Click(ID_WIZFINISH); });
        }
    } closer;
    closer.ui = &ui;
    ui.AddObserver(&closer);
    uint32_t start = GetTickCount();
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH) << ui.Error();
    // 10 ticks * 100 ms + 3000 ms = 4000 ms; the posted clicks add no clock time.
    EXPECT_EQ(GetTickCount() - start, 1000u + 3000u) << "ten ticks, then the advance timer";
    // The observer is a local, while the backend belongs to the fixture and outlives it, so it has
    // to be taken out before the test returns.
    ui.RemoveObserver(&closer);
}

TEST_F(HeadlessSheet, AnIdleModalLoopOnTheManualClockIsAnError)
{
    // Ticking the box starts no timer and presses no wizard button. Once this work has run,
    // nothing is queued and no timer is set, so nothing could move the manual clock and the loop
    // gives up instead of hanging.
    ui.Post([&] { ui.SetCheck(IDC_ALLOW, BST_CHECKED); });
    EXPECT_EQ(sheet.DoModal(), -1);
    EXPECT_NE(ui.Error().find("nothing left to do"), std::string::npos) << ui.Error();
}

TEST_F(HeadlessSheet, AModalRunThatNothingEndsStopsAfterAnHourOfClockTime)
{
    // The repeating timer keeps the loop from counting as idle, so this run meets the time limit
    // and not the error of the test before. The limit is 3600 * 1000 = 3,600,000 ms on the manual
    // clock.
    sheet.SetTimer(7, 1000);  // ticks for ever, ends nothing
    uint32_t start = GetTickCount();
    EXPECT_EQ(sheet.DoModal(), -1);
    EXPECT_NE(ui.Error().find("an hour"), std::string::npos) << ui.Error();
    EXPECT_EQ(GetTickCount() - start, 3600u * 1000);
}

TEST_F(HeadlessSheet, WaitKeepingEventLoopMovesTheClockAndHoldsTimersAndInput)
{
    ToWork();
    ASSERT_TRUE(ui.RunFor(300));
    ASSERT_EQ(sheet.work.m_nTicks, 3);
    int cursorDuringWait = -1;
    struct Watcher : CHeadlessObserver {
        CHeadlessBackend* ui;
        int* cursor;
        uint32_t ms = 0;
        // Called while the wait is under way, between the page's BeginWaitCursor() and
        // EndWaitCursor(), which is why the depth seen here is 1 and 0 afterwards.
        void Waiting(uint32_t w) override
        {
            ms = w;
            *cursor = ui->WaitCursorDepth();
        }
    } watcher;
    watcher.ui = &ui;
    watcher.cursor = &cursorDuringWait;
    ui.AddObserver(&watcher);

    uint32_t before = GetTickCount();
    // The click returns after the page's whole wait. The 100 ms timer falls due about a hundred
    // times in those 10000 ms, but its ticks are held back.
    ui.Click(IDC_WAIT);
    EXPECT_EQ(GetTickCount() - before, 10000u);
    EXPECT_EQ(watcher.ms, 10000u);
    EXPECT_EQ(cursorDuringWait, 1);
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
    EXPECT_EQ(sheet.work.m_nTicks, 3) << "no tick during the wait";

    // RunFor(0) adds no time and fires what is already due. The missed periods collapse into one
    // tick, 3 to 4, and the next comes 100 ms later.
    ASSERT_TRUE(ui.RunFor(0));
    EXPECT_EQ(sheet.work.m_nTicks, 4) << "an overdue timer fires once, not once per missed period";
    ASSERT_TRUE(ui.RunFor(100));
    EXPECT_EQ(sheet.work.m_nTicks, 5);
    ui.RemoveObserver(&watcher);
}

TEST_F(HeadlessSheet, HelpOpensTheActivePagesTopic)
{
    ui.SetHelpDirectory("/usr/share/toy/help");
    ToWork();
    ui.Click(IDHELP);
    FinishWork();
    ui.Click(ID_WIZBACK);
    ui.Click(IDHELP);
    ui.Click(ID_WIZNEXT);
    FinishWork();
    ui.Click(ID_WIZNEXT);
    ui.Click(IDHELP);  // the summary page set no help id
    // 103 comes from the work page and 100 from the welcome page. The summary page sets 0, which
    // the sheet logs as it is and then replaces with 98.
    EXPECT_EQ(ui.HelpTopics(), (std::vector<int>{103, 100, 98}));
    EXPECT_EQ(ui.HelpTopicPath(103), "/usr/share/toy/help/topic103.html");
    EXPECT_EQ(Count("sheet:WinHelp 0"), 1);
}

TEST_F(HeadlessSheet, SystemKeysGoToThePageWhileItHasTheFocus)
{
    ui.Create(sheet);
    // With Next allowed, Alt+N would move the wizard if it got past the page, so staying on the
    // welcome page proves that the page took the key.
    ui.SetCheck(IDC_ALLOW, BST_CHECKED);
    EXPECT_TRUE(ui.SendSysKey(VK_F4, true));
    EXPECT_TRUE(ui.SendSysKey('N', true));
    EXPECT_EQ(Count("welcome:SysKey 115"), 1);
    EXPECT_EQ(Count("welcome:SysKey 78"), 1);
    EXPECT_FALSE(sheet.IsEnded()) << "Alt+F4 was consumed by the page";
    EXPECT_EQ(ui.ActivePage(), &sheet.welcome) << "Alt+N was consumed by the page";

    EXPECT_TRUE(ui.SendSysKey('N', false));  // focus on the sheet's buttons
    EXPECT_EQ(ui.ActivePage(), &sheet.work) << "Alt+N presses \"&Next >\"";
}

TEST_F(HeadlessSheet, PageControlsFollowTheirTemplateAndIgnoreClicksWhenDisabled)
{
    ui.Create(sheet);
    WelcomePage& page = sheet.welcome;
    EXPECT_FALSE(ui.Click(IDC_PORT3)) << "created disabled";
    EXPECT_TRUE(ui.Click(IDC_PORT2));
    EXPECT_EQ(page.GetCheckedRadioButton(IDC_PORT1, IDC_PORT3), IDC_PORT2);
    ui.Click(IDC_PORT1);
    EXPECT_EQ(page.GetCheckedRadioButton(IDC_PORT1, IDC_PORT3), IDC_PORT1);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_PORT2), BST_UNCHECKED);
    // true copies the controls into the members, false the members into the controls. DDX_Radio
    // counts from the first button of the group: COM1 is 0, COM3 is 2, and -1 clears the group,
    // which reads back as id 0.
    page.UpdateData(true);
    EXPECT_EQ(page.m_nPort, 0);
    page.m_nPort = 2;
    page.UpdateData(false);
    EXPECT_EQ(page.GetCheckedRadioButton(IDC_PORT1, IDC_PORT3), IDC_PORT3);
    page.m_nPort = -1;
    page.UpdateData(false);
    EXPECT_EQ(page.GetCheckedRadioButton(IDC_PORT1, IDC_PORT3), 0);

    page.EnableDlgItem(IDC_ALLOW, false);
    EXPECT_FALSE(ui.Click(IDC_ALLOW));
    page.EnableDlgItem(IDC_ALLOW, true);
    page.ShowDlgItem(IDC_ALLOW, false);
    EXPECT_FALSE(ui.Click(IDC_ALLOW));
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_ALLOW), BST_UNCHECKED);
    EXPECT_EQ(page.GetDlgItem(IDC_STATIC), nullptr) << "unnamed statics are not addressable";
    EXPECT_EQ(page.GetDlgItem(4242), nullptr);
}

TEST(ProgressRange, IsSixteenBitsWideAndClampsThePosition)
{
    // Bounds keep 16 bits: 65535 survives, while 65536 wraps to 0. That row's range is then 0 to
    // 0, so position 10 is clamped to 0. In the other rows a position outside the range goes to
    // the nearer bound: 150 to 100, -5 to 0.
    struct Case {
        int lower, upper, pos;
        int wantUpper, wantPos;
    } cases[] = {
        {0, 100, 50, 100, 50},
        {0, 100, 150, 100, 100},
        {0, 100, -5, 100, 0},
        {0, 65535, 65535, 65535, 65535},
        {0, 65536, 10, 0, 0},  // the upper bound wraps like the control's
    };
    CUiWindow window(nullptr);
    for (const Case& c : cases) {
        CControlTemplate t;
        t.id = 5;
        t.kind = EControlKind::ProgressBar;
        CControl bar(window, t);
        bar.SetRange(c.lower, c.upper);
        bar.SetPos(c.pos);
        int lo, hi;
        bar.GetRange(lo, hi);
        EXPECT_EQ(hi, c.wantUpper) << c.upper;
        EXPECT_EQ(bar.GetPos(), c.wantPos) << c.upper << " " << c.pos;
    }
}

TEST_F(HeadlessSheet, ModalDialogIsWorkedByTheDriver)
{
    ui.Create(sheet);
    EntryDialog dlg(&sheet.welcome);
    int tries = 0;
    // The driver is called once per run of the dialog and plays the user from inside DoModal(). A
    // wrong word leaves the dialog open, so the same call can go on and type the right one.
    ui.SetDialogDriver([&](CDialog& d) {
        EXPECT_EQ(&d, &dlg);
        EXPECT_EQ(ui.Sheet(), &sheet) << "the sheet stays open under the dialog";
        ui.TypeText(IDC_ENTRY, "shut");
        ui.Click(IDOK);
        ++tries;
        EXPECT_EQ(ui.Text(IDC_PROMPT), "Wrong word!");
        ui.TypeText(IDC_ENTRY, "open");
        ui.PressEnter();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(dlg.m_nWrong, 1);
    EXPECT_EQ(dlg.m_strEntry, "open");
    ASSERT_EQ(ui.Tones().size(), 1u);
    EXPECT_EQ(ui.Tones()[0].frequency, 750u);
    EXPECT_EQ(ui.TopWindow(), &sheet);

    ui.SetDialogDriver([&](CDialog&) { ui.PressEscape(); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "a dialog runs again after it ended";
}

TEST_F(HeadlessSheet, ADialogWithNoDriverIsAnErrorOnTheManualClock)
{
    EntryDialog dlg;
    // Without a driver, and with a clock that does not move by itself, nothing could end the
    // dialog, so DoModal() gives up with -1. On the real clock it waits instead.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_NE(ui.Error().find("no dialog driver"), std::string::npos) << ui.Error();
    EXPECT_EQ(ui.TopWindow(), nullptr);
}

TEST_F(HeadlessSheet, ObserverFollowsPagesAndTexts)
{
    struct Recorder : CHeadlessObserver {
        std::vector<std::string> events;
        void PageActivated(CPropertySheetEx& s, CPropertyPageEx& page) override
        {
            events.push_back("page " + page.HeaderTitle() + " in " + s.DisplayedCaption());
        }
        void ControlChanged(CUiWindow&, CControl& c, unsigned what) override
        {
            if (c.GetDlgCtrlID() == IDC_STATUS && (what & CC_TEXT))
                events.push_back("text " + c.GetWindowText());
        }
    } rec;
    ui.AddObserver(&rec);
    ToWork();
    FinishWork();
    ui.RemoveObserver(&rec);
    // The template captions begin with a space, hence the two spaces before "Toy". The welcome
    // page has no header title, which leaves two spaces after "page" as well.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"page  in  Toy Wizard", "page Working in  Toy Wizard",
                                                    "text Please wait while the toy works...OK"}));
}

TEST_F(HeadlessSheet, BringToFrontRestoresAMinimisedWindow)
{
    ui.Create(sheet);
    sheet.ShowWindow(SW_MINIMIZE);
    ui.BringToFront();
    EXPECT_EQ(sheet.ShowState(), SW_RESTORE);
    EXPECT_EQ(ui.BringToFrontCount(), 1);
}

TEST_F(HeadlessSheet, WaitCursorOfThePlatformReachesTheBackend)
{
    {
        CWaitCursor wait;
        EXPECT_EQ(ui.WaitCursorDepth(), 1);
    }
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
}

TEST(HeadlessRealClock, WorkPostedFromAnotherThreadRunsOnTheLoop)
{
    CHeadlessBackend ui;
    SetUiBackend(&ui);
    std::thread::id ran;
    bool done = false;
    // The posted work runs on the loop's own thread, the same one that evaluates the condition, so
    // `ran` and `done` need no lock.
    std::thread poster([&] { ui.Post([&] { ran = std::this_thread::get_id(); done = true; }); });
    EXPECT_TRUE(ui.RunUntil([&] { return done; }, 5000));
    poster.join();
    EXPECT_EQ(ran, std::this_thread::get_id());

    // A dialog with nobody to drive it waits on the real clock until
    // another thread asks it to close.
    EntryDialog dlg;
    std::thread closer([&] {
        // The pause normally lets DoModal() reach its wait first, so the request has to wake a
        // sleeping loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dlg.PostCloseRequest();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    closer.join();
    EXPECT_FALSE(ui.HasError());
    SetUiBackend(nullptr);
}

}  // namespace

namespace {

TEST(HeadlessLifetime, TheBackendAndItsWindowsMayGoInEitherOrder)
{
    CManualClock clock;
    SetClock(&clock);
    {
        // Windows first, after the backend was uninstalled.
        auto ui = std::make_unique<CHeadlessBackend>();
        SetUiBackend(ui.get());
        auto sheet = std::make_unique<ToySheet>();
        ui->Create(*sheet);
        SetUiBackend(nullptr);
        sheet.reset();
        ui.reset();
    }
    {
        // The backend first: its windows lose their views and live on.
        auto ui = std::make_unique<CHeadlessBackend>();
        SetUiBackend(ui.get());
        auto sheet = std::make_unique<ToySheet>();
        ui->Create(*sheet);
        // Destroyed while still installed: the backend has to take itself out of the global
        // pointer and clear the view pointers of its windows, or the checks below would find
        // dangling ones.
        ui.reset();
        EXPECT_FALSE(HasUiBackend());
        EXPECT_EQ(sheet->View(), nullptr);
        EXPECT_EQ(sheet->welcome.View(), nullptr);
        // Control texts are kept by the windows and not by their views, so they can be written and
        // read without a backend.
        sheet->welcome.SetDlgItemText(IDC_ALLOW, "still here");
        EXPECT_EQ(sheet->welcome.GetDlgItemText(IDC_ALLOW), "still here");
    }
    SetClock(nullptr);
}

}  // namespace
