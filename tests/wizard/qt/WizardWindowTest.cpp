// The wizard window as a technician uses it, offscreen, with real key and
// mouse events through the real widget tree: help beside the running
// sheet, the keyboard focus on every page, a box over the page it belongs
// to, a Cancel during the boot wait, and the demo mark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pty.h>
#include <unistd.h>

#include "foundation/LogFile.h"
#include "link/InstrumentLink.h"
#include "QtTestApp.h"

#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtHelpWindow.h"
#include "ui/qt/QtSheetDialog.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/SimulatorControl.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardSheetEx.h"
#include "wizard/WizardState.h"

namespace {

// Runs the event loop in slices of 5 ms until done() holds or the time is up. The condition is
// tried before the first slice, so one that already holds costs no wait, and again on return, so a
// change made in the last slice still counts. The limit is real time and does not follow the
// fixture's faster clock.
bool WaitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// Claims to be present and accepts each message without keeping it, so the wizard's pages can go
// on with no simulator running.
class CNoSimulator : public CSimulatorControl {
public:
    bool IsPresent() override { return true; }  // nothing is started
    bool StartMinimised() override { return true; }
    bool SendMessage(unsigned long) override { return true; }
};

// Drives a whole sheet through the Qt backend, starting on the welcome page. Message boxes go to
// an answerer that records their text and shows nothing; a test that needs its own answers sets
// onBox, and one that needs real boxes on screen passes a null answerer to the backend.
class WizardWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        char tmpl[] = "/tmp/wizard-window-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        // Registered before the sheet is built, so that its pages run on the faster clock from the
        // start.
        SetClock(&clock);
        SetVariant(g_VariantFyx);
        SetProfileApplication("Tarvell", Variant().pszName);
        ResetWizardState();
        CVersionBlock::Set("1.0.0.0", Variant().pszMasterFirmware);
        SetSimulatorControl(&simulator);
        // COM2 is a pseudo-terminal, the rest do not exist.
        char name[256];
        // The master end has to stay open until TearDown(), or the slave's path could no longer be
        // opened as COM2.
        ASSERT_EQ(openpty(&ptyMaster, &ptySlave, name, nullptr, nullptr), 0);
        for (int i = 0; i < 6; ++i)
            Profile().WriteString("Settings", Format("COM%d Device", i + 1).c_str(),
                                  i == 1 ? std::string(name) : dir + "/none");
        CLinkVariant link;
        g_InstrumentLink.SetVariant(link);
        g_InstrumentLink.m_bNoPresence = 0;
        g_InstrumentLink.SetFlag(OP_IDENTIFY, LINK_AWAITING);
        // Reports master 1.12 and slave 2.00; the versions page later sets its ticks by comparing
        // such numbers with the build's own.
        g_InstrumentLink.ParseReply("KELDMORE,QOR40-15,1,1.12-2.00\r");
        backend = std::make_unique<CQtBackend>();
        SetUiBackend(backend.get());
        backend->SetHelpDirectory(WIZARD_HELP_DIR);
        // The text is noted before onBox runs, so boxes lists those answered by a test as well.
        // Without onBox a box that offers Yes gets Yes, and others get OK.
        backend->SetMessageBoxAnswerer([this](const CMessageBoxInfo& box) {
            boxes.push_back(box.text);
            if (onBox)
                return onBox(box);
            return box.Allows(IDYES) ? IDYES : IDOK;
        });
        sheet = std::make_unique<CWizardSheetEx>("Tarvell Flash Download Wizard", nullptr, 0, kWatermarkBitmap,
                                                 kHeaderBitmap);
        backend->Create(*sheet);
        top = static_cast<CQtSheetDialog*>(backend->TopWidget(*sheet));
        // The cast leaves a null pointer null, so this also stops a test whose sheet got no
        // window.
        ASSERT_NE(top, nullptr);
        Settle();
    }
    void TearDown() override
    {
        // A test may have ended the sheet itself, so only a running one is cancelled. The order
        // after that matters: pending events are run, then the sheet goes, then the backend, and
        // the simulator and the clock are withdrawn last.
        if (sheet && !sheet->IsEnded())
            sheet->EndDialog(IDCANCEL);
        Settle();
        sheet.reset();
        SetUiBackend(nullptr);
        backend.reset();
        SetSimulatorControl(nullptr);
        SetClock(nullptr);
        close(ptyMaster);
        close(ptySlave);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QTest::qWait(10);
    }
    QWidget* Focus() const { return QApplication::focusWidget(); }
    QWidget* Control(CPropertyPageEx& page, int id) const { return backend->ControlWidget(page, id); }
    QPushButton* SheetButton(int id) const { return top->Button(id); }
    // A key as the operator presses it: to the widget that has the focus.
    void Press(Qt::Key key)
    {
        // With no focus widget the key goes to the sheet's window, so that there is still a target
        // for it.
        QWidget* target = Focus() ? Focus() : top;
        QTest::keyClick(target, key);
        Settle();
    }
    bool Shows(CPropertyPageEx& page) const { return sheet->GetActivePage() == &page; }

    std::string dir;
    // At this factor the connect page's 10 s boot wait takes about half a second, well within the
    // 5 s that WaitFor() allows.
    CSystemClock clock{20.0};  // boot waits twenty times faster
    CNoSimulator simulator;
    int ptyMaster = -1, ptySlave = -1;
    std::unique_ptr<CQtBackend> backend;
    std::unique_ptr<CWizardSheetEx> sheet;
    CQtSheetDialog* top = nullptr;
    std::vector<std::string> boxes;
    std::function<int(const CMessageBoxInfo&)> onBox;
};

// Takes the help window through its states: beside the idle sheet, under a modal box, browsed with
// the keyboard, and closed by button or Escape. What happens under the box is only noted in local
// flags there and judged later, once the click that raised the box has returned.
TEST_F(WizardWindow, HelpBesideTheRunningSheetScrollsAndClosesWhileABoxIsUp)
{
    Press(Qt::Key_F1);
    CQtHelpWindow* help = backend->HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(WaitFor([&] { return help->isVisible(); }));
    EXPECT_EQ(help->Topic(), 100) << "the welcome page's topic";
    EXPECT_EQ(help->Browser()->source().fileName().toStdString(), "topic100.html");
    // Without a parent the help stands outside the sheet's window hierarchy, which counts as soon
    // as a box blocks that hierarchy.
    EXPECT_TRUE(help->parentWidget() == nullptr && help->isWindow());
    // Clicks go through the window system, where a modal window blocks others.
    auto clickClose = [help] {
        QPushButton* close = help->CloseButton();
        // The click is aimed at the window, not at the button, so the button's centre has to be
        // mapped to window coordinates first.
        QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, close->mapTo(help, close->rect().center()));
    };
    clickClose();
    EXPECT_FALSE(help->isVisible()) << "the running sheet does not block its help";
    Press(Qt::Key_F1);
    EXPECT_TRUE(WaitFor([&] { return help->isVisible(); }));

    // A real Yes/No box of the sheet: the help is still reachable by mouse.
    backend->SetMessageBoxAnswerer(nullptr);
    bool boxUp = false, helpClosedUnderBox = false;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    // Has to be armed before the click on Next below: that click returns only when the box is
    // closed, and it is the box's own event loop that fires this callback after 300 ms.
    QTimer::singleShot(300, [&] {
        QWidget* box = QApplication::activeModalWidget();
        // The sheet may itself be the active modal widget, so only a different one counts as the
        // box.
        boxUp = box != nullptr && box != top;
        // The welcome question names no icon: it carries the question icon.
        if (auto* question = qobject_cast<QMessageBox*>(box)) {
            boxIcon = question->icon();
            question->grab().save(QString(WIZARD_SCREENSHOT_DIR) + "/VorlaneFyx_box_welcome.png");
        }
        clickClose();
        helpClosedUnderBox = !help->isVisible();
        // Sent whatever the checks above found, because the click on Next would not return while
        // the box stays open.
        if (box)
            QTest::keyClick(box, Qt::Key_Escape);  // No: stay on the welcome page
    });
    QTest::mouseClick(SheetButton(ID_WIZNEXT), Qt::LeftButton);
    EXPECT_TRUE(boxUp);
    EXPECT_EQ(boxIcon, QMessageBox::Question);
    // The help window beside the sheet, for a look.
    QTest::mouseClick(SheetButton(IDHELP), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return help->isVisible(); }));
    help->grab().save(QString(WIZARD_SCREENSHOT_DIR) + "/VorlaneFyx_help_100.png");
    // A link is followed with the keyboard, and Back returns.
    QString first = help->Browser()->source().fileName();
    help->Browser()->setFocus();
    // The first Tab need not land on a link that leads to another topic, so Tab and Return
    // alternate until the source changes. The limit of 20 ends the loop when no link leads away,
    // and the check below then fails.
    for (int i = 0; i < 20 && help->Browser()->source().fileName() == first; ++i) {
        QTest::keyClick(help->Browser(), Qt::Key_Tab);
        QTest::keyClick(help->Browser(), Qt::Key_Return);
    }
    EXPECT_NE(help->Browser()->source().fileName(), first) << "a link of the topic was followed";
    EXPECT_TRUE(help->Browser()->isBackwardAvailable()) << "Back leads to the page's topic again";
    // Hides the help again, so that the opening further down is a real one.
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_TRUE(helpClosedUnderBox) << "the sheet's box blocks only the sheet";
    EXPECT_TRUE(Shows(sheet->m_WelcomePage));
    EXPECT_FALSE(sheet->IsEnded());

    // Opened again with the button, it is closed with Escape.
    QTest::mouseClick(SheetButton(IDHELP), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return help->isVisible(); }));
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
}

// Goes from the welcome page to the finish page with Return and Space, apart from one jump over
// the test page. At each stop the page change is awaited first and the focus after it, since the
// focus may arrive some events later than the page.
TEST_F(WizardWindow, KeyboardThroughThePagesFocusesEachPagesFirstControl)
{
    // The welcome page has no control of its own: Next, which is default.
    EXPECT_EQ(Focus(), SheetButton(ID_WIZNEXT));
    Press(Qt::Key_Return);  // the welcome box is answered Yes
    ASSERT_TRUE(WaitFor([&] { return Shows(sheet->m_DemoPage); }));
    ASSERT_TRUE(WaitFor([&] { return Focus() == Control(sheet->m_DemoPage, IDC_DEMO_CHECK); }))
        << "the demo box, not the Next button that was pressed";

    Press(Qt::Key_Space);
    EXPECT_TRUE(Shows(sheet->m_DemoPage)) << "Space ticks the box, it does not press Next";
    // Looked up twice, in the page and in the Qt check box, so that a tick which reached only one
    // of them is noticed.
    EXPECT_EQ(sheet->m_DemoPage.IsDlgButtonChecked(IDC_DEMO_CHECK), BST_CHECKED);
    EXPECT_TRUE(static_cast<QCheckBox*>(Control(sheet->m_DemoPage, IDC_DEMO_CHECK))->isChecked());

    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Shows(sheet->m_SerialPage); }));
    // The ids of the port buttons follow one another, so IDC_COM1 + 1 is COM2.
    EXPECT_TRUE(WaitFor([&] { return Focus() == Control(sheet->m_SerialPage, IDC_COM1 + 1); }))
        << "the checked port of the group (COM2, the only one that opens)";
    // Follows from the box ticked on the page before, and is checked both as the sheet's text and
    // as the label on screen.
    EXPECT_EQ(sheet->HeaderMark(), kDemoMark);
    EXPECT_TRUE(top->HeaderMarkLabel()->isVisible());
    EXPECT_EQ(top->HeaderMarkLabel()->text().toStdString(), kDemoMark);

    // Past the test page (its link is not the subject here).
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_VersionsPage)));
    ASSERT_TRUE(WaitFor([&] { return Focus() == Control(sheet->m_VersionsPage, IDC_MASTER_CHECK); }));
    // The versions differ, so the page has ticked Master by itself and a single Space unticks it.
    // This has to hold, or the Space below would choose an upgrade instead of dropping it.
    ASSERT_EQ(sheet->m_VersionsPage.IsDlgButtonChecked(IDC_MASTER_CHECK), BST_CHECKED) << "1.12 against 2.03";
    Press(Qt::Key_Space);
    EXPECT_EQ(sheet->m_VersionsPage.IsDlgButtonChecked(IDC_MASTER_CHECK), BST_UNCHECKED);

    Press(Qt::Key_Return);  // nothing chosen: on to the unattended page
    ASSERT_TRUE(WaitFor([&] { return Shows(sheet->m_UnattendedPage); }));
    EXPECT_TRUE(WaitFor([&] { return Focus() == Control(sheet->m_UnattendedPage, IDC_UNATTENDED_CHECK); }));
    Press(Qt::Key_Space);
    EXPECT_EQ(sheet->m_UnattendedPage.IsDlgButtonChecked(IDC_UNATTENDED_CHECK), BST_CHECKED);
    // The window may not have been created at all in this test, hence the null check.
    EXPECT_FALSE(backend->HelpWindow() && backend->HelpWindow()->isVisible()) << "Space opens no help";

    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Shows(sheet->m_FinishPage); }));
    QWidget* report = Control(sheet->m_FinishPage, IDC_REPORT_TEXT);
    EXPECT_TRUE(WaitFor([&] { return Focus() == report; })) << "the report, selectable, to copy from";
    auto* label = static_cast<QLabel*>(report);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_TRUE(label->text().contains("No Upgrades were Performed!"));
    std::string path = sheet->m_FinishPage.GetDlgItemText(IDC_LOG_PATH);
    // Searching back from position 0 can match only at the very start. The prefix "Log: " has 5
    // characters, so substr(5) below leaves the bare path.
    EXPECT_EQ(path.rfind("Log: ", 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::exists(path.substr(5))) << path;
}

TEST_F(WizardWindow, ConnectPageBoxStandsOverTheDrawnConnectPage)
{
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_VersionsPage)));
    Settle();
    bool pageDrawn = false, titleShown = false, oldHidden = false;
    onBox = [&](const CMessageBoxInfo& box) {
        if (box.text.rfind("In order to connect", 0) == 0) {
            QWidget* connect = backend->PageWidget(sheet->m_DownloadPage);
            QWidget* versions = backend->PageWidget(sheet->m_VersionsPage);
            pageDrawn = connect && connect->isVisible();
            oldHidden = versions && !versions->isVisible();
            titleShown = top->HeaderTitle()->text().toStdString() == LoadString(IDS_CONNECT_TITLE);
        }
        return box.Allows(IDYES) ? IDYES : IDOK;
    };
    Press(Qt::Key_Return);  // Master chosen, no slave: the connect page
    ASSERT_TRUE(WaitFor([&] { return Shows(sheet->m_DownloadPage); }));
    EXPECT_TRUE(pageDrawn) << "the power-cycle box stands over the connect page";
    EXPECT_TRUE(oldHidden) << "not over the versions page";
    EXPECT_TRUE(titleShown);
}

TEST_F(WizardWindow, CancelDuringTheBootWaitIsNoticedAndTakenWhenTheWaitEnds)
{
    // The test page found no instrument: the connect page goes straight to its 10 s boot wait.
    g_InstrumentLink.m_bNoPresence = 1;
    std::string textAtQuestion;
    bool asked = false;
    onBox = [&](const CMessageBoxInfo& box) {
        if (box.text == LoadString(IDS_QUIT_DURING_DOWNLOAD)) {
            asked = true;
            textAtQuestion = sheet->m_DownloadPage.GetDlgItemText(IDC_PAGE_TEXT);
            return IDNO;
        }
        return box.Allows(IDYES) ? IDYES : IDOK;
    };
    bool clicked = false, shownDown = false, lineShown = false, lineNoted = false, notAskedYet = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clicked || !backend->IsWaiting())
            return;
        clicked = true;
        lineShown = top->WaitLine()->isVisible() && top->WaitText()->text().startsWith("Waiting: ");
        QTest::mouseClick(SheetButton(IDCANCEL), Qt::LeftButton);
        shownDown = SheetButton(IDCANCEL)->isDown();
        lineNoted = top->WaitText()->text().contains("Cancel noticed");
        notAskedYet = !asked;
    });
    poll.start(10);
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_DownloadPage)));
    ASSERT_TRUE(WaitFor([&] { return clicked; }, 5000)) << "the boot wait began";
    ASSERT_TRUE(WaitFor([&] { return asked; }, 5000)) << "the Cancel was taken";
    poll.stop();
    EXPECT_TRUE(lineShown) << "the wait counts down where the operator sees it";
    EXPECT_TRUE(shownDown) << "the button shows it was noticed";
    EXPECT_TRUE(lineNoted);
    EXPECT_TRUE(notAskedYet) << "nothing is asked during the wait";
    EXPECT_EQ(textAtQuestion.substr(textAtQuestion.size() - 2), "OK") << "asked after the wait ended: " << textAtQuestion;
    EXPECT_FALSE(SheetButton(IDCANCEL)->isDown());
    EXPECT_FALSE(top->WaitLine()->isVisible());
    EXPECT_FALSE(sheet->IsEnded()) << "answered No";
}

TEST_F(WizardWindow, CancelMidSequenceLogsWhereItStoodAndTellsWhatToDoNext)
{
    g_InstrumentLink.m_bNoPresence = 1;  // straight to the boot wait
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_DownloadPage)));
    ASSERT_TRUE(WaitFor([&] { return sheet->m_DownloadPage.InProgress() != 0; }));
    std::string advice;
    unsigned adviceFlags = 0;
    onBox = [&](const CMessageBoxInfo& box) {
        if (box.text.rfind("The upgrade is incomplete", 0) == 0) {
            advice = box.text;
            adviceFlags = box.flags;
        }
        return box.Allows(IDYES) ? IDYES : IDOK;  // Yes to string 28
    };
    g_Log.EnsureOpen();
    std::error_code ec;
    auto before = std::filesystem::file_size(g_Log.OpenPath(), ec);  // the log may hold earlier runs
    if (ec)
        before = 0;
    sheet->PressButton(PSBTN_CANCEL);
    EXPECT_TRUE(sheet->IsEnded());
    EXPECT_NE(advice.find("Switch the power supply off and on again"), std::string::npos) << advice;
    EXPECT_EQ(adviceFlags & MB_ICONMASK, MB_ICONWARNING);
    std::ifstream in(g_Log.OpenPath());
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    log = log.substr(std::min<size_t>(before, log.size()));
    std::string line = "Cancelled by the operator on the page \"" + LoadString(IDS_CONNECT_TITLE) + "\", step ";
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(": the upgrade is incomplete", at), std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line";
}

TEST_F(WizardWindow, FocusReturnsToThePageAfterABoxAndANoticeCarriesTheInformationIcon)
{
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_VersionsPage)));
    Settle();
    auto* validate = static_cast<QPushButton*>(Control(sheet->m_VersionsPage, IDC_VALIDATE));
    backend->SetMessageBoxAnswerer(nullptr);  // real boxes
    // The Slave box without a channel: the warning, then string 55, both shown.
    std::vector<QMessageBox::Icon> icons;
    QTimer closer;
    // The key press on Validate returns only after both boxes are closed, so this timer fires
    // inside their event loops. Each tick notes the icon of the box on top and closes it with
    // Return, which lets the next box appear.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            icons.push_back(box->icon());
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    closer.start(50);
    sheet->m_VersionsPage.CheckDlgButton(IDC_SLAVE_CHECK, BST_CHECKED);
    // Gives the focus a definite place before the boxes take it, for the last check to compare
    // with.
    validate->setFocus(Qt::TabFocusReason);  // tabbed to
    QTest::keyClick(validate, Qt::Key_Space);
    closer.stop();
    // Stops the test when the number is wrong, because the next lines index both entries.
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0], QMessageBox::Warning) << "the warning names its icon";
    EXPECT_EQ(icons[1], QMessageBox::Information) << "string 55 names none: a notice";
    // Lets the events that follow the closing of the last box run before the focus is read.
    Settle();
    EXPECT_EQ(Focus(), validate) << "the keyboard is back where it was, not on " << (Focus() ? Focus()->metaObject()->className() : "none") << " " << (Focus() ? Focus()->objectName().toStdString() : "");
}

}  // namespace
