// The serial page drawn by Qt when a port is taken by another program: the
// hint names that program and the fix, fits its place, and a picture is
// saved for a look.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <pty.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Format.h"
#include "platform/Profile.h"
#include "ui/qt/QtBackend.h"
#include "wizard/Resource.h"
#include "wizard/Variant.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardSheetEx.h"
#include "wizard/WizardState.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_packaging_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QTest::qWait(10);
}

// Another program on the machine: a child process under the name `name`
// that either holds `device` open (with the lock serial programs take) or
// only leaves its UUCP lock file for it.
std::unique_ptr<CChildProcess> StartOtherProgram(const char* name, const std::string& device, bool holdOpen,
                                                 const std::string& lockFile)
{
    auto child = std::make_unique<CChildProcess>([&] {
        prctl(PR_SET_NAME, name);
        // Nothing of ours stays open in it: what it holds is what it opens.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        bool ok = true;
        if (holdOpen) {
            int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
            ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        } else {
            std::string text = Format("%10d\n", static_cast<int>(getpid()));
            int fd = open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        }
        std::printf("%s\n", ok ? "y" : "n");
        std::fflush(stdout);
        pause();
        return 0;
    });
    if (child->ReadLine() != "y")
        child.reset();
    return child;
}

struct HintCase {
    const char* name;
    const char* program;  // the other program's process name
    bool holdOpen;        // it has the port open, else only its lock file is there
    const char* expected; // %s: the device, %d: its pid (lock case)
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class SerialHintScreen : public ::testing::TestWithParam<HintCase> {
protected:
    void SetUp() override
    {
        App();
        char tmpl[] = "/tmp/vorlane-hintscreen-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        std::filesystem::create_directories(m_dir + "/lock");
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
        setenv("VORLANE_LOCK_DIR", (m_dir + "/lock").c_str(), 1);
        SetVariant(g_VariantFyx);
        SetProfileApplication("Tarvell", Variant().pszName);
        ResetWizardState();
        CVersionBlock::Set("1.0.0.0", g_VariantFyx.pszMasterFirmware);
        char name[256];
        ASSERT_EQ(openpty(&m_nMaster, &m_nSlave, name, nullptr, nullptr), 0);
        m_strDevice = name;
        // COM1 is the taken port; the others do not exist.
        for (int i = 0; i < 6; ++i)
            Profile().WriteString("Settings", Format("COM%d Device", i + 1).c_str(),
                                  i == 0 ? m_strDevice : m_dir + "/none");
        m_backend = std::make_unique<CQtBackend>();
        SetUiBackend(m_backend.get());
    }
    void TearDown() override
    {
        if (m_sheet && !m_sheet->IsEnded())
            m_sheet->EndDialog(IDCANCEL);
        Settle();
        m_sheet.reset();
        SetUiBackend(nullptr);
        m_backend.reset();
        m_pOther.reset();
        close(m_nSlave);
        close(m_nMaster);
        unsetenv("VORLANE_LOCK_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string m_dir, m_strDevice;
    int m_nMaster = -1, m_nSlave = -1;
    std::unique_ptr<CChildProcess> m_pOther;  // the other program
    std::unique_ptr<CQtBackend> m_backend;
    std::unique_ptr<CWizardSheetEx> m_sheet;
};

TEST_P(SerialHintScreen, NamesTheOtherProgramAndTheFix)
{
    const HintCase& c = GetParam();
    std::string lockFile = m_dir + "/lock/LCK.." + m_strDevice.substr(m_strDevice.rfind('/') + 1);
    m_pOther = StartOtherProgram(c.program, m_strDevice, c.holdOpen, lockFile);
    ASSERT_NE(m_pOther, nullptr);

    m_sheet = std::make_unique<CWizardSheetEx>("Tarvell Flash Download Wizard", nullptr, 0, kWatermarkBitmap,
                                               kHeaderBitmap);
    m_backend->Create(*m_sheet);
    Settle();
    ASSERT_TRUE(m_sheet->SetActivePage(m_sheet->GetPageIndex(&m_sheet->m_SerialPage)));
    Settle();

    std::string expected = c.holdOpen ? Format(c.expected, m_strDevice.c_str())
                                      : Format(c.expected, static_cast<int>(m_pOther->Pid()), m_strDevice.c_str());
    EXPECT_EQ(m_sheet->m_SerialPage.GetDlgItemText(IDC_PORT_HINT), expected);
    EXPECT_TRUE(m_sheet->m_SerialPage.GetDlgItem(IDC_PORT_HINT)->IsWindowVisible());
    // The lock file is the other program's: looking at it leaves it alone.
    if (!c.holdOpen) {
        EXPECT_EQ(access(lockFile.c_str(), F_OK), 0);
    }

    QWidget* page = m_backend->PageWidget(m_sheet->m_SerialPage);
    ASSERT_NE(page, nullptr);
    QLabel* hint = nullptr;
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text().toStdString() == expected)
            hint = label;
    ASSERT_NE(hint, nullptr) << "no label shows the hint";
    int needed = hint->wordWrap() ? hint->heightForWidth(hint->width()) : hint->sizeHint().height();
    EXPECT_LE(needed, hint->height()) << "the hint is cut off";

    std::string shots = std::string(VORLANE_SCREENSHOT_DIR);
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(m_backend->SaveScreenshot(*m_sheet, shots + "/serial_hint_" + c.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SerialHintScreen,
    ::testing::Values(
        HintCase{"modemmanager", "ModemManager", true,
                 "COM1: ModemManager holds %s: stop it with sudo systemctl stop ModemManager, then try again."},
        HintCase{"lock_owner", "picocom", false,
                 "COM1: Close picocom (process %d), which has locked %s, then try again."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
