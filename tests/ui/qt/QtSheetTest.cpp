// The toy wizard on the Qt backend, offscreen: layout in dialog units,
// navigation, a page timer, the keep-alive wait, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QDir>
#include <QFile>

#include "platform/Clock.h"
#include "ui/qt/DialogUnits.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtHelpWindow.h"
#include "ui/qt/QtSheetDialog.h"
#include "tests/ui/ToySheet.h"

using namespace toy;

namespace {

// Builds the application on the first call and hands back the same one afterwards, since Qt allows
// a single QApplication per process and widgets need it to exist first. argc and argv are static
// because QApplication keeps references to them for as long as it lives.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_ui_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Shot(const char* name)
{
    return std::string(UI_SCREENSHOT_DIR) + "/" + name;
}

class QtSheet : public ::testing::Test {
protected:
    // The application must exist before the backend makes widgets. The sheet is a member
    // initializer, so it is built before this runs and gets its windows later, from Create or
    // DoModal.
    void SetUp() override
    {
        App();
        SetClock(&clock);
        backend = std::make_unique<CQtBackend>();
        SetUiBackend(backend.get());
    }
    // The sheet goes first, while the backend it was shown on still exists. The clock is a member
    // of this fixture, so the global pointer to it is cleared before the fixture dies.
    void TearDown() override
    {
        sheet.reset();
        backend.reset();
        SetClock(nullptr);
    }
    // Runs the event loop until `done` holds, at most `ms` real milliseconds.
    static bool WaitFor(const std::function<bool()>& done, int ms = 5000)
    {
        // Real time, not the sped-up clock, so a condition that stays false ends after `ms`
        // whatever the clock's speed. `done` is tested before the first wait and once more at the
        // end; it may run many times and should have no side effects.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(5);
        return done();
    }
    // Looks the control up by id on each call, for the sheet's own buttons as well as a page's
    // controls. Fetch it again after a page change rather than keeping the pointer.
    QWidget* Widget(int id) { return backend->ControlWidget(*sheet, id); }

    // A 100 ms page timer therefore falls due after about 10 ms of real time.
    CSystemClock clock{10.0};  // pages run ten times faster than real time
    std::unique_ptr<CQtBackend> backend;
    std::unique_ptr<ToySheet> sheet = std::make_unique<ToySheet>();
};

TEST(DialogUnitsTest, ConvertWithTheOldRoundingAndMatchTheFont)
{
    CDialogUnits units(6, 13);  // the classic 8-point dialog font
    // With base units 6 and 13, x is 7 * 6 / 4 = 10.5, rounded to 11, and y is 7 * 13 / 8 =
    // 11.375, rounded to 11. The width is exactly 75, and the height 22.75 becomes 23.
    EXPECT_EQ(units.Rect(7, 7, 50, 14), QRect(11, 11, 75, 23));
    EXPECT_EQ(units.X(1), 2);  // 1.5 rounds up
    EXPECT_EQ(units.Y(3), 5);  // 4.875

    App();
    CDialogTemplate t;
    QFont font = CDialogUnits::TemplateFont(t);
    CDialogUnits fromFont(font);
    QFontMetrics fm(font);
    EXPECT_EQ(fromFont.BaseY(), fm.height());
    // An 8-point sans font at 96 dpi gives about 1.5 px per horizontal and
    // 1.625 px per vertical unit.
    if (fm.fontDpi() == 96) {
        // A horizontal unit is a quarter of BaseX and a vertical one an eighth of BaseY. The
        // tolerance of 0.4 leaves room for whichever sans font is installed.
        EXPECT_NEAR(fromFont.BaseX() / 4.0, 1.5, 0.4);
        EXPECT_NEAR(fromFont.BaseY() / 8.0, 1.625, 0.4);
    }
}

TEST_F(QtSheet, ControlsSitWhereTheirTemplateSaysForTheFont)
{
    backend->Create(*sheet);
    // The welcome page refuses Next while this box is clear, so tests that need the work page
    // check it first.
    sheet->welcome.CheckDlgButton(IDC_ALLOW, BST_CHECKED);
    QTest::mouseClick(backend->ControlWidget(*sheet, ID_WIZNEXT), Qt::LeftButton);
    ASSERT_EQ(sheet->GetActivePage(), &sheet->work);

    QWidget* page = backend->PageWidget(sheet->work);
    ASSERT_NE(page, nullptr);
    CDialogUnits units(page->font());
    QWidget* status = Widget(IDC_STATUS);  // at (7,7), 50 x 14 dialog units
    ASSERT_NE(status, nullptr);
    // The expected pixels come from the font the page really has, so the test holds for any font.
    // Doubling makes the horizontal quarter units into eighths, and the added 4 rounds halves up:
    // with BaseX 6, x is (84 + 4) / 8 = 11 and cx is (600 + 4) / 8 = 75.
    int x = (7 * units.BaseX() * 2 + 4) / 8, cx = (50 * units.BaseX() * 2 + 4) / 8;
    int y = (7 * units.BaseY() + 4) / 8, cy = (14 * units.BaseY() + 4) / 8;
    EXPECT_EQ(status->geometry(), QRect(x, y, cx, cy));
    EXPECT_EQ(page->font().pointSize(), 8);
    EXPECT_TRUE(static_cast<QLabel*>(status)->wordWrap());

    // Interior pages sit under the header band, which shows the title.
    auto* dialog = static_cast<CQtSheetDialog*>(backend->TopWidget(*sheet));
    EXPECT_TRUE(dialog->HeaderBand()->isVisible());
    EXPECT_EQ(dialog->HeaderTitle()->text(), "Working");
    EXPECT_TRUE(dialog->HeaderTitle()->font().bold());
    // The page's origin is mapped into dialog coordinates because its own position is relative to
    // its parent widget.
    EXPECT_GE(page->mapTo(dialog, QPoint(0, 0)).y(), dialog->HeaderBand()->height());
    EXPECT_EQ(dialog->windowTitle(), " Toy Wizard");
}

TEST_F(QtSheet, NextTimersAndTheFinishPageWorkOnRealWindows)
{
    backend->Create(*sheet);
    auto* dialog = static_cast<CQtSheetDialog*>(backend->TopWidget(*sheet));
    // The visibility checks and the screenshot below need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_FALSE(dialog->HeaderBand()->isVisible()) << "the exterior page has no header";
    EXPECT_FALSE(Widget(ID_WIZBACK)->isVisible());
    EXPECT_TRUE(backend->SaveScreenshot(*sheet, Shot("toy_welcome.png")));

    QTest::mouseClick(Widget(ID_WIZNEXT), Qt::LeftButton);
    EXPECT_EQ(sheet->GetActivePage(), &sheet->welcome) << "refused while the box is clear";
    auto* allow = static_cast<QCheckBox*>(Widget(IDC_ALLOW));
    // A check box reacts to clicks on its indicator and label, not on the empty rest of its width,
    // so the click goes near the left edge instead of the default centre.
    QTest::mouseClick(allow, Qt::LeftButton, {}, QPoint(4, allow->height() / 2));
    EXPECT_EQ(sheet->welcome.IsDlgButtonChecked(IDC_ALLOW), BST_CHECKED);
    QTest::mouseClick(Widget(ID_WIZNEXT), Qt::LeftButton);
    ASSERT_EQ(sheet->GetActivePage(), &sheet->work);
    // The page disables Next through a posted request, which takes effect when the event loop runs
    // and not inside the click.
    EXPECT_TRUE(WaitFor([&] { return !Widget(ID_WIZNEXT)->isEnabled(); })) << "posted request applied";

    // The work page's 100 ms timer, at ten times speed.
    ASSERT_TRUE(WaitFor([&] { return sheet->work.m_nTicks >= 5; }));
    auto* bar = static_cast<QProgressBar*>(Widget(IDC_PROGRESS));
    EXPECT_GE(bar->value(), 50);
    EXPECT_TRUE(backend->SaveScreenshot(*sheet, Shot("toy_work.png")));
    // Next comes back once the page's work is done. It is still the ID_WIZNEXT button, now with
    // the caption Finish, whereas the last page shows a separate ID_WIZFINISH button in its place.
    ASSERT_TRUE(WaitFor([&] { return Widget(ID_WIZNEXT)->isEnabled(); }));
    auto* next = static_cast<QPushButton*>(Widget(ID_WIZNEXT));
    EXPECT_EQ(next->text(), "&Finish");
    EXPECT_TRUE(next->isDefault());
    EXPECT_FALSE(Widget(IDCANCEL)->isVisible());

    // Enter presses the default button unless a push button (here the
    // page's Wait) has the keyboard.
    dialog->setFocus();
    QTest::keyClick(dialog, Qt::Key_Return);
    ASSERT_EQ(sheet->GetActivePage(), &sheet->summary);
    ASSERT_TRUE(WaitFor([&] { return !Widget(ID_WIZBACK)->isEnabled(); }));
    auto* finish = static_cast<QPushButton*>(Widget(ID_WIZFINISH));
    EXPECT_TRUE(finish->isVisible());
    EXPECT_EQ(finish->text(), "Close");
    EXPECT_FALSE(Widget(ID_WIZNEXT)->isVisible());
    EXPECT_TRUE(backend->SaveScreenshot(*sheet, Shot("toy_summary.png")));

    QTest::mouseClick(finish, Qt::LeftButton);
    EXPECT_TRUE(sheet->IsEnded());
    EXPECT_EQ(sheet->ModalResult(), ID_WIZFINISH);
    // The window goes away from the event loop, after the click has returned. `dialog` and
    // `finish` must not be used past this point.
    EXPECT_TRUE(WaitFor([&] { return backend->TopWidget(*sheet) == nullptr; }));
}

TEST_F(QtSheet, DoModalRunsUntilTheSheetEndsAndCancelAsksThePage)
{
    std::vector<CMessageBoxInfo> boxes;
    // The box is recorded before the size is tested, so the first question gets No and later ones
    // get Yes.
    backend->SetMessageBoxAnswerer([&](const CMessageBoxInfo& info) {
        boxes.push_back(info);
        return boxes.size() == 1 ? IDNO : IDYES;
    });
    // DoModal blocks, so the steps are posted beforehand and run inside its loop.
    backend->Post([&] {
        sheet->welcome.CheckDlgButton(IDC_ALLOW, BST_CHECKED);
        sheet->PressButton(PSBTN_NEXT);
        sheet->PressButton(PSBTN_CANCEL);  // answered No: stays
        // Posted, so that the second Cancel runs as an event of its own after the first one has
        // been fully handled.
        backend->Post([&] { sheet->PressButton(PSBTN_CANCEL); });
    });
    EXPECT_EQ(sheet->DoModal(), IDCANCEL);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Quit the toy?");
    EXPECT_EQ(boxes[0].DefaultAnswer(), IDNO);
}

TEST_F(QtSheet, KeepAliveWaitHoldsTimersAndInputButRepaints)
{
    backend->Create(*sheet);
    sheet->welcome.CheckDlgButton(IDC_ALLOW, BST_CHECKED);
    sheet->PressButton(PSBTN_NEXT);
    // A first tick proves that the timer is running, so a count that stands still later is due to
    // the wait.
    ASSERT_TRUE(WaitFor([&] { return sheet->work.m_nTicks >= 1; }));
    int ticksBefore = sheet->work.m_nTicks;
    bool clickedDuringWait = false;
    // A click that arrives during the wait is dropped, not queued.
    QTimer::singleShot(100, [&] {
        QTest::mouseClick(Widget(IDC_WAIT), Qt::LeftButton);
        clickedDuringWait = true;
    });
    QElapsedTimer real;
    real.start();
    uint32_t start = GetTickCount();
    sheet->work.WaitKeepingEventLoop(5000);  // 0.5 s at ten times speed
    // At least 5000 ms on the sheet's clock but less than 3000 ms of real time together show that
    // the wait follows the sped-up clock.
    EXPECT_GE(GetTickCount() - start, 5000u);
    EXPECT_LT(real.elapsed(), 3000);
    // Tells a click that was dropped from one that was never sent, which would also leave the log
    // without an entry.
    EXPECT_TRUE(clickedDuringWait) << "the event loop ran during the wait";
    // About fifty ticks of the 100 ms timer would have fallen due in these 5000 ms.
    EXPECT_EQ(sheet->work.m_nTicks, ticksBefore) << "no timer tick during the wait";
    EXPECT_EQ(std::count(sheet->log.begin(), sheet->log.end(), "work:Wait"), 0);
    EXPECT_TRUE(WaitFor([&] { return sheet->work.m_nTicks > ticksBefore; })) << "timers run again";
}

TEST_F(QtSheet, HelpShowsTheTopicFileOrSaysItIsMissing)
{
    QString dir = QDir::temp().filePath("vorlane-ui-help-test");
    QDir().mkpath(dir);
    // The file name carries the topic number, here the one the work page's Help button asks for.
    QFile topic(dir + "/topic103.html");
    ASSERT_TRUE(topic.open(QIODevice::WriteOnly));
    // One paragraph for each system: the checks below expect the linux one to be kept and the
    // windows one to be left out of the text.
    topic.write("<html><body><h1>Testing the port</h1><div class=\"linux\"><p>Join dialout.</p></div>"
                "<div class=\"windows\"><p>Open Device Manager.</p></div></body></html>");
    // Closing writes out the buffered text before the help window reads the file.
    topic.close();
    backend->SetHelpDirectory(dir.toStdString());
    backend->Create(*sheet);
    sheet->welcome.CheckDlgButton(IDC_ALLOW, BST_CHECKED);
    sheet->PressButton(PSBTN_NEXT);
    QTest::mouseClick(Widget(IDHELP), Qt::LeftButton);
    ASSERT_NE(backend->HelpWindow(), nullptr);
    EXPECT_EQ(backend->HelpWindow()->Topic(), 103);
    EXPECT_TRUE(backend->HelpWindow()->Browser()->toPlainText().contains("Testing the port"));
    EXPECT_TRUE(backend->HelpWindow()->Browser()->toPlainText().contains("Join dialout."))
        << "this system's paragraphs";
    EXPECT_FALSE(backend->HelpWindow()->Browser()->toPlainText().contains("Device Manager"))
        << "the other system's paragraphs";

    // No file was written for topic 99, so the window must say so instead of keeping the previous
    // topic's text.
    backend->ShowHelp(99);
    EXPECT_TRUE(backend->HelpWindow()->Browser()->toPlainText().contains("not available"));
}

TEST_F(QtSheet, EnterOnAFocusedPushButtonPressesThatButtonNotTheDefaultOne)
{
    backend->Create(*sheet);
    auto* dialog = backend->TopWidget(*sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    sheet->welcome.CheckDlgButton(IDC_ALLOW, BST_CHECKED);
    Widget(IDHELP)->setFocus();
    QTest::keyClick(Widget(IDHELP), Qt::Key_Return);
    EXPECT_EQ(sheet->GetActivePage(), &sheet->welcome) << "Enter on Help pressed Next";
    // Exactly one entry: the key reached Help once, and the welcome page asked for its own topic,
    // 100.
    EXPECT_EQ(std::count(sheet->log.begin(), sheet->log.end(), "sheet:WinHelp 100"), 1);
    // Puts away any help window the key opened before the dialog is driven further.
    if (backend->HelpWindow())
        backend->HelpWindow()->hide();

    Widget(IDC_ALLOW)->setFocus();  // not a push button: the default one
    QTest::keyClick(Widget(IDC_ALLOW), Qt::Key_Return);
    ASSERT_EQ(sheet->GetActivePage(), &sheet->work);

    int asked = 0;
    // The comma operator counts the question and then answers No, which keeps the sheet open.
    backend->SetMessageBoxAnswerer([&](const CMessageBoxInfo&) { return ++asked, IDNO; });
    Widget(IDCANCEL)->setFocus();
    // The keypad's Enter has a key code of its own, different from Key_Return, and must act the
    // same way.
    QTest::keyClick(Widget(IDCANCEL), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(asked, 1) << "Enter on Cancel asks the page";
    EXPECT_EQ(sheet->GetActivePage(), &sheet->work);
    EXPECT_FALSE(sheet->IsEnded());
}

TEST_F(QtSheet, ModalDialogFromATemplateIsDrivenAndPictured)
{
    EntryDialog dlg;
    bool shot = false;
    // DoModal does not return until the dialog ends, so the driver is set first and works the
    // dialog while it is up. Its click on OK is what lets DoModal return.
    backend->SetDialogDriver([&](CDialog& d) {
        d.SetDlgItemText(IDC_ENTRY, "open");
        shot = backend->SaveScreenshot(d, Shot("toy_entry_dialog.png"));
        auto* ok = backend->ControlWidget(d, IDOK);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The text typed into the control has reached the member by the time DoModal returns.
    EXPECT_EQ(dlg.m_strEntry, "open");
    EXPECT_TRUE(shot);
}

TEST_F(QtSheet, ScreenshotShowsTheHeaderBandAndTheWatermark)
{
    backend->Create(*sheet);
    auto* dialog = static_cast<CQtSheetDialog*>(backend->TopWidget(*sheet));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QImage welcome = dialog->grab().toImage();
    // The fallback watermark is blue at the left of the exterior page.
    QColor left = welcome.pixelColor(5, welcome.height() / 3);
    // Compares the channels with a margin of 40 rather than an exact colour, so shades of blue
    // pass.
    EXPECT_GT(left.blue(), left.red() + 40);

    sheet->welcome.CheckDlgButton(IDC_ALLOW, BST_CHECKED);
    sheet->PressButton(PSBTN_NEXT);
    // Gives the event loop time to lay out and paint the new page before it is grabbed.
    QTest::qWait(20);
    QImage work = dialog->grab().toImage();
    QColor header = work.pixelColor(work.width() - 5, 5);
    EXPECT_EQ(header, QColor(Qt::white)) << "interior pages have the white header band";
}

}  // namespace

namespace {

TEST_F(QtSheet, SystemKeysGoToThePageWhileItHasTheFocusAndArrowsMoveRadios)
{
    backend->Create(*sheet);
    auto* dialog = backend->TopWidget(*sheet);
    dialog->activateWindow();
    // focusWidget() is null while no window of the application is active, so the focus checks
    // below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    sheet->welcome.CheckDlgButton(IDC_ALLOW, BST_CHECKED);

    // Up and Down move the check through the group, past the disabled COM3.
    QWidget* port1 = Widget(IDC_PORT1);
    port1->setFocus();
    QTest::keyClick(port1, Qt::Key_Down);
    EXPECT_EQ(sheet->welcome.GetCheckedRadioButton(IDC_PORT1, IDC_PORT3), IDC_PORT2);
    // From COM2 the next radio would be the disabled COM3, so Down wraps round to COM1.
    QTest::keyClick(Widget(IDC_PORT2), Qt::Key_Down);
    EXPECT_EQ(sheet->welcome.GetCheckedRadioButton(IDC_PORT1, IDC_PORT3), IDC_PORT1);

    QWidget* allow = Widget(IDC_ALLOW);
    allow->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), allow);
    QTest::keyClick(allow, Qt::Key_N, Qt::AltModifier);
    // Leaves time for a delayed mnemonic click, so that a wrongly handled Alt+N would show up as a
    // page change. 78 in the log is the key code of N.
    QTest::qWait(300);
    EXPECT_EQ(std::count(sheet->log.begin(), sheet->log.end(), "welcome:SysKey 78"), 1);
    EXPECT_EQ(sheet->GetActivePage(), &sheet->welcome) << "the page kept Alt+N";

    QWidget* next = Widget(ID_WIZNEXT);
    // Next lies outside the page, so the same keys now go to the sheet's mnemonics.
    next->setFocus();
    QTest::keyClick(next, Qt::Key_N, Qt::AltModifier);
    // A mnemonic clicks its button after a short flash.
    EXPECT_TRUE(WaitFor([&] { return sheet->GetActivePage() == &sheet->work; }, 2000))
        << "Alt+N on the sheet's buttons presses Next";
}

}  // namespace

namespace {

TEST_F(QtSheet, EveryPageShownAndEveryBoxIsPicturedIntoTheScreenshotFolder)
{
    QDir dir(QString::fromStdString(Shot("auto")));
    // Pictures from an earlier run would upset the counts and positions checked below.
    dir.removeRecursively();
    backend->SetScreenshotDirectory(dir.path().toStdString());
    // Without an answerer the sheet brings up a real message box, which is what has to be
    // pictured.
    backend->SetMessageBoxAnswerer(nullptr);
    backend->Create(*sheet);
    sheet->welcome.CheckDlgButton(IDC_ALLOW, BST_CHECKED);
    sheet->PressButton(PSBTN_NEXT);
    // A real box, closed from its own loop once it has been pictured.
    QTimer::singleShot(500, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Escape);
    });
    // Blocks in the box's own loop until the timer above presses Escape.
    sheet->PressButton(PSBTN_CANCEL);
    EXPECT_FALSE(sheet->IsEnded()) << "Escape on a Yes/No box answers No";
    // The work page's bar passing half-way is pictured too, whenever it comes.
    auto shotsBut = [&](const char* skip) {
        // Sorting by name gives the order in which the pictures are checked. The first four
        // characters are skipped when testing for the kind, which starts at the fifth.
        QStringList all = dir.entryList({"*.png"}, QDir::Files, QDir::Name), kept;
        for (const QString& name : all)
            if (!name.mid(4).startsWith(skip))
                kept << name;
        return kept;
    };
    ASSERT_TRUE(WaitFor([&] { return shotsBut("half").size() >= 4; }));
    QStringList shots = shotsBut("half");
    // The number is followed by the page's title, which is empty here and "Working" for the work
    // page. In the box's picture, blanks and the question mark of "Quit the toy?" have become
    // underscores.
    EXPECT_TRUE(shots[0].endsWith("_page135_.png")) << shots[0].toStdString();
    EXPECT_TRUE(shots[1].endsWith("_left135_.png")) << "the page as it was left: " << shots[1].toStdString();
    EXPECT_TRUE(shots[2].endsWith("_page141_Working.png")) << shots[2].toStdString();
    EXPECT_TRUE(shots[3].endsWith("_box_Quit_the_toy_.png")) << shots[3].toStdString();
    QImage page(dir.filePath(shots[2]));
    // A page's picture covers the whole sheet window, buttons and header included.
    EXPECT_EQ(page.size(), backend->TopWidget(*sheet)->size());

    EntryDialog dlg(&sheet->welcome);
    backend->SetDialogDriver([&](CDialog& d) {
        // Keeps the dialog open until its picture, the fifth, is on disk; ending it at once could
        // close it before it was taken.
        WaitFor([&] { return shotsBut("half").size() >= 5; });
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    shots = shotsBut("half");
    ASSERT_EQ(shots.size(), 5);
    EXPECT_TRUE(shots[4].endsWith("_dialog158_.png")) << shots[4].toStdString();
}

}  // namespace
