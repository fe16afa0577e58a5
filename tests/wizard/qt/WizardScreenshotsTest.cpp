// Every first page of both builds and the password dialog drawn by Qt,
// offscreen: no text is cut off, no two controls overlap, and a picture of
// each is saved for a look.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include "link/InstrumentLink.h"
#include "QtTestApp.h"

#include "platform/Format.h"
#include "platform/Profile.h"
#include "ui/qt/QtBackend.h"
#include "wizard/PasswordDlg.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardSheetEx.h"
#include "wizard/WizardState.h"

namespace {

// Runs the Qt event loop for about 50 ms (5 times 10), so that pending layout and paint events are
// handled before widgets are measured or grabbed.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QTest::qWait(10);
}

// Text that does not fit its control, and controls that overlap (a group
// box may hold others).
std::vector<std::string> LayoutFaults(QWidget* container, int* checked = nullptr)
{
    std::vector<std::string> faults;
    int n = 0;
    std::vector<QWidget*> shown;
    // Direct children only: geometry() is relative to the parent, so just the rectangles of one
    // parent's children can be compared with each other.
    for (QWidget* w : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible())
            continue;
        shown.push_back(w);
        ++n;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty() && label->pixmap().isNull()) {
            // A wrapping label keeps its width and grows downwards, so the height needed follows
            // from its width; a single-line label has to fit both ways. A wrapped text that needs
            // 39 pixels in a label 26 high is a fault.
            int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            if (needed > label->height() || (!label->wordWrap() && label->sizeHint().width() > label->width()))
                faults.push_back("text cut off: \"" + label->text().toStdString() + "\"");
        }
        // The size hint counts the frame or the indicator along with the text, so this one test
        // also serves check boxes and radio buttons.
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->sizeHint().width() > button->width())
            faults.push_back("button text cut off: \"" + button->text().toStdString() + "\"");
    }
    // Each pair is compared once: 4 widgets give 3 + 2 + 1 = 6 comparisons.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (qobject_cast<QGroupBox*>(shown[i]) || qobject_cast<QGroupBox*>(shown[j]))
                continue;
            // Controls that merely touch pass, since intersects() needs a shared pixel: one at x 0
            // to 9 does not meet one that begins at x 10.
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                faults.push_back("overlap: " + shown[i]->objectName().toStdString() + "/" +
                                 shown[j]->objectName().toStdString() + " \"" +
                                 shown[i]->property("text").toString().toStdString() + "\" \"" +
                                 shown[j]->property("text").toString().toStdString() + "\"");
        }
    // Lets the caller tell a page without faults from one where nothing was visible to measure.
    if (checked)
        *checked = n;
    return faults;
}

class WizardScreens : public ::testing::TestWithParam<const CVariant*> {
protected:
    void SetUp() override
    {
        App();
        char tmpl[] = "/tmp/wizard-qt-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        SetVariant(*GetParam());
        SetProfileApplication("Tarvell", Variant().pszName);
        ResetWizardState();
        CVersionBlock::Set("1.0.0.0", GetParam()->pszMasterFirmware);
        // COM2 is a pseudo-terminal, the rest do not exist.
        int master = -1, slave = -1;
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        fds = {master, slave};
        // COM4 is one that another holder keeps locked: the page shows its hint.
        int busyMaster = -1, busySlave = -1;
        char busy[256];
        ASSERT_EQ(openpty(&busyMaster, &busySlave, busy, nullptr, nullptr), 0);
        int holder = open(busy, O_RDWR | O_NOCTTY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        fds.insert(fds.end(), {busyMaster, busySlave, holder});
        for (int i = 0; i < 6; ++i)
            Profile().WriteString("Settings", Format("COM%d Device", i + 1).c_str(),
                                  i == 1 ? std::string(name) : i == 3 ? std::string(busy) : dir + "/none");
        g_InstrumentLink.SetFlag(OP_IDENTIFY, LINK_AWAITING);
        g_InstrumentLink.ParseReply("KELDMORE, QOR40-15, 1, 1.12-2.00\r");
        backend = std::make_unique<CQtBackend>();
        SetUiBackend(backend.get());
        shots = std::string(WIZARD_SCREENSHOT_DIR);
        QDir().mkpath(QString::fromStdString(shots));
    }
    void TearDown() override
    {
        if (sheet && !sheet->IsEnded())
            sheet->EndDialog(IDCANCEL);
        Settle();
        sheet.reset();
        SetUiBackend(nullptr);
        backend.reset();
        for (int fd : fds)
            close(fd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Shot(const std::string& page) const
    {
        return shots + "/" + Variant().pszName + "_" + page + ".png";
    }

    std::string dir, shots;
    std::vector<int> fds;
    std::unique_ptr<CQtBackend> backend;
    std::unique_ptr<CWizardSheetEx> sheet;
};

TEST_P(WizardScreens, EveryFirstPageLaysOutCleanly)
{
    sheet = std::make_unique<CWizardSheetEx>("Tarvell Flash Download Wizard", nullptr, 0, kWatermarkBitmap,
                                             kHeaderBitmap);
    backend->Create(*sheet);
    Settle();
    struct Shown {
        CPropertyPageEx* page;
        const char* name;
    };
    const Shown pages[] = {
        {&sheet->m_WelcomePage, "135_welcome"},    {&sheet->m_DemoPage, "139_demo"},
        {&sheet->m_SerialPage, "136_serial"},      {&sheet->m_TestPage, "141_test"},
        {&sheet->m_VersionsPage, "143_versions"}, {&sheet->m_UnattendedPage, "145_unattended"},
    };
    for (const Shown& s : pages) {
        ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(s.page))) << s.name;
        if (s.page == &sheet->m_SerialPage) {
            EXPECT_TRUE(s.page->GetDlgItem(IDC_PORT_HINT)->IsWindowVisible()) << "COM4 is held";
        }
        if (s.page == &sheet->m_TestPage) {
            s.page->KillTimer(CTestSerial::kRunTimer);
            s.page->SetDlgItemText(IDC_TEST_STATUS,
                                   s.page->GetDlgItemText(IDC_TEST_STATUS) + LoadString(IDS_SERIAL_OK));
        }
        if (s.page == &sheet->m_VersionsPage && Variant().bHasCheckAll)
            s.page->SetDlgItemText(IDC_CHECK_ALL, "UnCkeck All");  // the longer caption
        Settle();
        QWidget* widget = backend->PageWidget(*s.page);
        ASSERT_NE(widget, nullptr) << s.name;
        int checked = 0;
        for (const std::string& fault : LayoutFaults(widget, &checked))
            ADD_FAILURE() << Variant().pszName << " " << s.name << ": " << fault;
        EXPECT_GE(checked, 2) << s.name << ": the page's controls were looked at";
        EXPECT_TRUE(backend->SaveScreenshot(*sheet, Shot(s.name))) << s.name;
    }
}

TEST_P(WizardScreens, PasswordDialogLaysOutCleanly)
{
    CPasswordDlg dlg;
    backend->Create(dlg);
    Settle();
    QWidget* top = backend->TopWidget(dlg);
    ASSERT_NE(top, nullptr);
    for (const std::string& fault : LayoutFaults(top))
        ADD_FAILURE() << "158_password: " << fault;
    EXPECT_TRUE(backend->SaveScreenshot(dlg, Shot("158_password")));
    // Ended here because TearDown() knows only the sheet; Settle() lets the closing finish before
    // dlg goes out of scope.
    dlg.EndDialog(IDCANCEL);
    Settle();
}

// The variant's name becomes part of the test name, where GoogleTest demands unique names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothBuilds, WizardScreens, ::testing::Values(&g_VariantFyx, &g_VariantQor),
                         [](const auto& info) { return std::string(info.param->pszName); });

}  // namespace
