// Start-up and exit of the wizard, the single-instance rule in one process
// and across two program processes, and the password record.
#include "WizardFixture.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "link/LinkThread.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SingleInstance.h"
#include "transport/ComPort.h"
#include "transport/SimulatedPort.h"
#include "wizard/Sha256.h"
#include "wizard/StringTable.h"
#include "wizard/ValidationPassword.h"
#include "wizard/WizardApp.h"

extern char** environ;

namespace {

TEST(Sha256, StandardTestVectors)
{
    struct Row {
        std::string input;
        const char* digest;
    };
    const Row rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
         "tnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CSha256::Hex(CSha256::Hash(r.input)), r.digest) << r.input.substr(0, 20);

    // Fed in pieces that straddle the 64-byte blocks: the same digest.
    CSha256 h;
    std::string text = rows[3].input;
    for (size_t at = 0; at < text.size(); at += 7)
        h.Update(text.substr(at, 7));
    EXPECT_EQ(CSha256::Hex(h.Final()), rows[3].digest);
}

TEST(PasswordRecord, SaltedHashOfTheLowerCasedPassword)
{
    const std::string salt = "00112233445566778899aabbccddeeff";
    std::string record = MakePasswordRecord("Qwindle", salt);
    ASSERT_EQ(record.size(), 32u + 1 + 64);
    EXPECT_EQ(record.substr(0, 33), salt + "$");
    CSha256 h;
    const unsigned char bytes[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    h.Update(bytes, sizeof bytes);
    h.Update(std::string("qwindle"));
    EXPECT_EQ(record.substr(33), CSha256::Hex(h.Final()));

    for (const char* typed : {"qwindle", "QWINDLE", "qWiNdLe"})
        EXPECT_TRUE(PasswordMatchesRecord(typed, record)) << typed;
    for (const char* typed : {"", "qwindl", "qwindle ", "qwindlex"})
        EXPECT_FALSE(PasswordMatchesRecord(typed, record)) << typed;
    for (const char* bad : {"", "qwindle", "0011$", "zz$" , "0011$abcd", "0011"})
        EXPECT_FALSE(PasswordMatchesRecord("qwindle", bad)) << bad;

    EXPECT_NE(MakePasswordRecord("qwindle"), MakePasswordRecord("qwindle")) << "a fresh salt each time";
    EXPECT_EQ(LowerCaseUtf8("\xC3\x84\xC3\x96 Qw"), "\xC3\xA4\xC3\xB6 qw");
    EXPECT_TRUE(PasswordMatchesRecord("GR\xC3\x9C" "N", MakePasswordRecord("gr\xC3\xBCn")));
}

class App : public WizardFixture {};

TEST_F(App, ThePasswordIsASettingMadeFromTheDefaultOnFirstUse)
{
    EXPECT_EQ(Profile().GetString("Settings", "ValidationPassword", ""), "");
    EXPECT_FALSE(CheckValidationPassword("wrong"));
    std::string record = Profile().GetString("Settings", "ValidationPassword", "");
    EXPECT_TRUE(PasswordMatchesRecord("qwindle", record));
    EXPECT_TRUE(CheckValidationPassword("QWINDLE"));
    EXPECT_EQ(Profile().GetString("Settings", "ValidationPassword", ""), record) << "made once";

    Profile().WriteString("Settings", "ValidationPassword", MakePasswordRecord("site secret"));
    EXPECT_FALSE(CheckValidationPassword("qwindle"));
    EXPECT_TRUE(CheckValidationPassword("Site Secret"));
}

// The application with the sheet driven by the test.
class CTestApp : public CWizardApp {
public:
    std::function<void(CWizardSheetEx&)> drive;
    int nRefusals = 0;

protected:
    void RunSheet(CWizardSheetEx& sheet) override
    {
        if (drive)
            drive(sheet);
        if (!sheet.IsEnded())
            sheet.EndDialog(IDCANCEL);
    }
    void ShowRefusal() override
    {
        ++nRefusals;
        CWizardApp::ShowRefusal();
    }
};

TEST_F(App, FirstRunStoresDemoModeBeforeTheSheetAndAtExitAsksTheSimulatorToClose)
{
    CTestApp app;
    int storedBefore = -1;
    PortOpenFn driver = nullptr;
    std::string watermark = "?";
    app.drive = [&](CWizardSheetEx& s) {
        storedBefore = Profile().GetInt("Settings", "DemoMode", -1);
        driver = g_pfnOpenPort;
        watermark = s.WatermarkBitmap();
        ui.Create(s);
        EXPECT_EQ(app.m_pMainWnd, &s);
        Answer(IDYES);
        ui.Click(IDCANCEL);  // from the welcome page
        EXPECT_TRUE(s.IsEnded());
    };
    char arg0[] = "VorlaneFyx";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(app.Run(1, argv), 0);
    EXPECT_EQ(storedBefore, 1);
    EXPECT_EQ(driver, &OpenSimulatedPort);
    EXPECT_EQ(watermark, "") << "this binary embeds no pictures: the sheet goes without";
    EXPECT_EQ(Profile().GetInt("Settings", "DemoMode", -1), 1);
    EXPECT_EQ(simulator.messages, (std::vector<unsigned long>{1}));
    EXPECT_FALSE(g_LinkThread.IsRunning());
    EXPECT_EQ(Profile().GetInt("Settings", "DEMOCheck", -1), 0) << "the pages stored theirs";
    EXPECT_EQ(Profile().GetInt("Settings", "KOLV", -1), 0);
    EXPECT_EQ(Profile().GetInt("Settings", "VUSK", -1), 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST_F(App, TheDemoPageChoiceIsWhatExitStores)
{
    struct Row {
        int startMode;
        bool demoChecked;
        int stored;
        size_t closeMessages;
    };
    for (Row r : {Row{0, true, 1, 1}, Row{1, false, 0, 0}, Row{0, false, 0, 0}}) {
        Profile().WriteInt("Settings", "DemoMode", r.startMode);
        simulator.messages.clear();
        CTestApp app;
        app.drive = [&](CWizardSheetEx& s) {
            EXPECT_EQ(g_pfnOpenPort, r.startMode ? &OpenSimulatedPort : &OpenComPort);
            ui.Create(s);
            Answer(IDYES);
            ui.Click(ID_WIZNEXT);
            ui.SetCheck(1004, r.demoChecked ? BST_CHECKED : BST_UNCHECKED);
            ui.Click(ID_WIZNEXT);
            Answer(IDYES);
            ui.Click(IDCANCEL);
        };
        char arg0[] = "VorlaneFyx";
        char* argv[] = {arg0, nullptr};
        app.Run(1, argv);
        EXPECT_EQ(Profile().GetInt("Settings", "DemoMode", -1), r.stored) << r.startMode << r.demoChecked;
        EXPECT_EQ(simulator.messages.size(), r.closeMessages);
    }
}

TEST_F(App, ASecondStartIsRefusedWithMessage59AndTheFirstComesToTheFront)
{
    CTestApp first;
    int secondCode = -1;
    std::string secondDemoMode;
    first.drive = [&](CWizardSheetEx& s) {
        ui.Create(s);
        Profile().WriteInt("Settings", "DemoMode", 1);
        CTestApp second;
        Answer(IDOK);
        char arg0[] = "VorlaneQor";
        char* argv[] = {arg0, nullptr};
        secondCode = second.Run(1, argv);
        EXPECT_EQ(second.nRefusals, 1);
        EXPECT_EQ(LastBox().text, LoadString(59));
        EXPECT_EQ(LastBox().Buttons(), MB_OK);
        EXPECT_EQ(Profile().GetInt("Settings", "DemoMode", -1), 1) << "the refused start leaves the settings";
        // The request arrives through the instance socket; the sheet takes it between its work.
        for (int i = 0; i < 200 && ui.BringToFrontCount() == 0; ++i) {
            ui.ProcessPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(ui.BringToFrontCount(), 1);
        Answer(IDYES);
        ui.Click(IDCANCEL);
    };
    char arg0[] = "VorlaneFyx";
    char* argv[] = {arg0, nullptr};
    first.Run(1, argv);
    EXPECT_EQ(secondCode, 1);
}

TEST_F(App, APrintCommandIsNotRefused)
{
    CTestApp first;
    int allowed = -1, printAfterFile = -1, plain = -1, withFile = -1;
    first.drive = [&](CWizardSheetEx&) {
        CTestApp second;
        second.SetCommandLine({"--headless", "/p", "file.txt"});
        allowed = second.InitSingleInstance(kWizardInstanceName);
        CTestApp fifth;
        fifth.SetCommandLine({"file.txt", "/p"});
        printAfterFile = fifth.InitSingleInstance(kWizardInstanceName);
        CTestApp third;
        third.SetCommandLine({"--headless"});
        plain = third.InitSingleInstance(kWizardInstanceName);
        CTestApp fourth;
        fourth.SetCommandLine({"notes.txt"});
        withFile = fourth.InitSingleInstance(kWizardInstanceName);
    };
    char arg0[] = "VorlaneFyx";
    char* argv[] = {arg0, nullptr};
    first.Run(1, argv);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(printAfterFile, 1) << "the print flag counts after the file name too";
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(withFile, 0);
}

#ifdef WIZARD_BIN_DIR
// Two real wizard processes of either build.
class TwoWizards : public WizardFixture {
protected:
    pid_t Spawn(const std::string& program, const std::string& out)
    {
        std::string path = std::string(WIZARD_BIN_DIR) + "/" + program;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Nobody drives the pages; message boxes are answered OK.
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--headless"),
                        const_cast<char*>("--answer=ok"), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0) << path;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

TEST_F(TwoWizards, EitherBuildRefusesASecondWizardOfEitherBuild)
{
    SetClock(nullptr);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    for (auto [firstName, secondName] : {std::pair{"VorlaneFyx", "VorlaneQor"}, std::pair{"VorlaneQor", "VorlaneFyx"},
                                         std::pair{"VorlaneFyx", "VorlaneFyx"}}) {
        const std::string firstOut = dir + "/first.out", secondOut = dir + "/second.out";
        pid_t first = Spawn(firstName, firstOut);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(WaitFor([] {
            return CSingleInstance::Query(kWizardInstanceName, 200) == CSingleInstance::STATE_UP;
        })) << firstName << " did not come up";

        pid_t second = Spawn(secondName, secondOut);
        int status = 0;
        ASSERT_EQ(waitpid(second, &status, 0), second);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << secondName;
        EXPECT_EQ(Read(secondOut), "[message] " + LoadString(59) + "\n");
        EXPECT_TRUE(WaitFor([&] { return Read(firstOut).find("[front]") != std::string::npos; }))
            << firstName << " was not asked to come to the front: " << Read(firstOut);

        kill(first, SIGTERM);
        ASSERT_EQ(waitpid(first, &status, 0), first);
        ASSERT_TRUE(WaitFor([] { return !CSingleInstance::IsHeld(kWizardInstanceName); }));
    }
}
#endif

}  // namespace
