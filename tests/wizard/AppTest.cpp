// Start-up and exit of the wizard, the single-instance rule in one process
// and across two program processes, and the password record.
#include "WizardFixture.h"

#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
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
#include "wizard/PasswordHash.h"
#include "wizard/StringTable.h"
#include "wizard/ValidationPassword.h"
#include "wizard/WizardApp.h"


namespace {

// Matching ignores case because the record is made from a lower-cased password: "Qwindle" and
// "QWINDLE" both count as "qwindle". Nothing else is forgiven, so a trailing space is a different
// password.
TEST(PasswordRecord, SlowSaltedHashOfTheLowerCasedPassword)
{
    const std::string record = MakePasswordRecord("Qwindle");
    EXPECT_EQ(record.rfind("$argon2id$", 0), 0u) << record;
    // The first letter is left out of the search, so the password is found whether it was stored
    // as typed or in lower case.
    EXPECT_EQ(record.find("windle"), std::string::npos);
    EXPECT_TRUE(CPasswordHash::IsCurrent(record));
    for (const char* typed : {"qwindle", "QWINDLE", "qWiNdLe"})
        EXPECT_TRUE(PasswordMatchesRecord(typed, record)) << typed;
    for (const char* typed : {"", "qwindl", "qwindle ", "qwindlex"})
        EXPECT_FALSE(PasswordMatchesRecord(typed, record)) << typed;
    // Two damaged copies of a good record: one loses its last four characters, the other differs
    // in a single character. The swap to 'B' or 'A' makes sure the character really changes,
    // whatever the salt produced.
    std::string cut = record.substr(0, record.size() - 4), changed = record;
    changed[record.size() - 3] = changed[record.size() - 3] == 'A' ? 'B' : 'A';
    // Malformed records must simply fail to match: empty, the bare password, a header with nothing
    // after it, cut short, altered, or with 200 characters too many.
    for (const std::string& bad : {std::string(), std::string("qwindle"), std::string("$argon2id$v=19$"), cut,
                                   changed, std::string("0011$"), std::string("zz$"), std::string("0011$abcd"),
                                   record + std::string(200, 'x')})
        EXPECT_FALSE(PasswordMatchesRecord("qwindle", bad)) << bad;

    EXPECT_NE(MakePasswordRecord("qwindle"), MakePasswordRecord("qwindle")) << "a fresh salt each time";
    // Lower-casing goes beyond ASCII: the two-byte letter C3 84 becomes C3 A4 and C3 96 becomes C3
    // B6, while the space stays.
    EXPECT_EQ(LowerCaseUtf8("\xC3\x84\xC3\x96 Qw"), "\xC3\xA4\xC3\xB6 qw");
    EXPECT_TRUE(PasswordMatchesRecord("GR\xC3\x9C" "N", MakePasswordRecord("gr\xC3\xBCn")));
}

TEST(PasswordRecord, TheProgramCarriesTheDefaultOnlyAsItsHash)
{
    const std::string def = CPasswordHash::DefaultRecord();
    EXPECT_TRUE(CPasswordHash::IsCurrent(def));
    EXPECT_TRUE(PasswordMatchesRecord("QWindle", def));
    EXPECT_FALSE(PasswordMatchesRecord("qwindle2", def));
}

// Records of the older kind: salt bytes, then SHA-256 of salt and password.
const char kLegacyRecord[] =
    "00112233445566778899aabbccddeeff$78fd4dfa64a494d988b74b8059ebd0c6294a3b3cde055dd6dc81d9aced0b1c5d";

TEST(PasswordRecord, OlderShaRecordsStillMatch)
{
    EXPECT_TRUE(PasswordMatchesRecord("QWINDLE", kLegacyRecord));
    EXPECT_FALSE(PasswordMatchesRecord("qwindl", kLegacyRecord));
    EXPECT_FALSE(CPasswordHash::IsCurrent(kLegacyRecord));
    // The last hex digit goes from d to c, a change of one bit in the stored hash, and that alone
    // must stop the match.
    std::string flipped = kLegacyRecord;
    flipped.back() = 'c';
    EXPECT_FALSE(PasswordMatchesRecord("qwindle", flipped));
}

class App : public WizardFixture {};

// The setting starts out empty, and the first check fills it, even a check that fails. Later
// checks compare against what is stored, so a record written by someone else takes the default's
// place at once.
TEST_F(App, ThePasswordIsASettingMadeFromTheDefaultOnFirstUse)
{
    EXPECT_EQ(Profile().GetString("Settings", "ValidationPassword", ""), "");
    EXPECT_FALSE(CheckValidationPassword("wrong"));
    std::string record = Profile().GetString("Settings", "ValidationPassword", "");
    // Compared as text, which works only because the default record is stored as it stands. One
    // made anew by MakePasswordRecord would carry another salt and differ.
    EXPECT_EQ(record, CPasswordHash::DefaultRecord());
    EXPECT_TRUE(CheckValidationPassword("QWINDLE"));
    EXPECT_EQ(Profile().GetString("Settings", "ValidationPassword", ""), record) << "made once";

    Profile().WriteString("Settings", "ValidationPassword", MakePasswordRecord("site secret"));
    EXPECT_FALSE(CheckValidationPassword("qwindle"));
    EXPECT_TRUE(CheckValidationPassword("Site Secret"));
}

// The old record can be replaced only when a password matches, since that is the one moment the
// plain text needed for the new hash is at hand. A wrong password must leave the old record alone.
TEST_F(App, AnOlderShaRecordIsReplacedOnItsFirstMatch)
{
    Profile().WriteString("Settings", "ValidationPassword", kLegacyRecord);
    EXPECT_FALSE(CheckValidationPassword("wrong"));
    EXPECT_EQ(Profile().GetString("Settings", "ValidationPassword", ""), kLegacyRecord) << "kept until it matches";
    EXPECT_TRUE(CheckValidationPassword("Qwindle"));
    const std::string record = Profile().GetString("Settings", "ValidationPassword", "");
    EXPECT_TRUE(CPasswordHash::IsCurrent(record)) << record;
    // The default record would match "qwindle" as well, so this tells a record made from the typed
    // password apart from a mere reset to the default.
    EXPECT_NE(record, CPasswordHash::DefaultRecord()) << "a fresh salt";
    EXPECT_TRUE(CheckValidationPassword("qwindle"));
}

// The application with the sheet driven by the test.
class CTestApp : public CWizardApp {
public:
    // Runs in place of the user while the sheet is open. Left empty, the sheet is cancelled at
    // once, so a test needs no pages to get through Run.
    std::function<void(CWizardSheetEx&)> drive;
    int nRefusals = 0;

protected:
    // Hands the sheet to `drive`, then cancels it if the test left it open, so that Run gets on to
    // its exit work.
    void RunSheet(CWizardSheetEx& sheet) override
    {
        if (drive)
            drive(sheet);
        if (!sheet.IsEnded())
            sheet.EndDialog(IDCANCEL);
    }
    // Counts the refusal and still shows the real message, so a test must have an answer ready for
    // the box and can check its text afterwards.
    void ShowRefusal() override
    {
        ++nRefusals;
        CWizardApp::ShowRefusal();
    }
};

// What holds only while the sheet is up is captured inside `drive` and compared after Run has
// returned. The default of -1 in the reads tells a value never stored from a stored 0.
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
        // Given before the click, because the question is asked and answered within it: the sheet
        // has already ended when Click returns.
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

// The choice on the page decides, not the mode at the start. Row {1, false, 0, 0} starts on the
// simulator, clears the box, stores 0 and sends the simulator no message; row {0, true, 1, 1}
// starts on the real port and sends one.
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
        // The list outlives a round: without this, the message of the first row would be counted
        // in the second, which expects none.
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
        // Started inside the first one's `drive`, while that one still holds the instance name. It
        // has no `drive` of its own, so if it were let in by mistake its sheet would close at once
        // and the test would fail rather than hang.
        CTestApp second;
        Answer(IDOK);
        char arg0[] = "VorlaneQor";
        char* argv[] = {arg0, nullptr};
        secondCode = second.Run(1, argv);
        EXPECT_EQ(second.nRefusals, 1);
        EXPECT_EQ(LastBox().text, LoadString(IDS_ONE_INSTANCE));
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

TEST_F(App, AStartWhoseInstanceGuardCannotBeSetUpIsRefusedWithTheReason)
{
    // No private runtime folder: a home everybody may write to, no XDG_RUNTIME_DIR.
    const char* oldXdg = std::getenv("XDG_RUNTIME_DIR");
    const char* oldHome = std::getenv("HOME");
    // Copied, since the pointers from getenv may no longer hold once the environment is changed.
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    const std::string open = dir + "/open-home";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // A separate chmod, because the mode given to mkdir is cut by the umask: with 022, 0777 would
    // become 0755 and the folder would not be open to others.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("HOME", open.c_str(), 1);
    CTestApp app;
    bool sheetRan = false;
    app.drive = [&](CWizardSheetEx&) { sheetRan = true; };
    char arg0[] = "VorlaneFyx";
    char* argv[] = {arg0, nullptr};
    Answer(IDOK);
    const int code = app.Run(1, argv);
    // Put back before the checks, as a failing ASSERT leaves the test at once and later tests
    // would inherit the open home. XDG_RUNTIME_DIR needs no else: it is already unset.
    if (oldXdg)
        setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(sheetRan) << "no second wizard on the same port for want of a guard";
    EXPECT_EQ(app.nRefusals, 1);
    ASSERT_EQ(BoxCount(), 1);
    EXPECT_NE(LastBox().text.find("cannot make sure that it is the only one running"), std::string::npos)
        << LastBox().text;
    EXPECT_NE(LastBox().text.find("no private runtime folder"), std::string::npos) << LastBox().text;
}

TEST_F(App, SettingsInAFolderOthersMayWriteAreNotUsedAndTheOperatorIsToldOnce)
{
    const std::string folder = dir + "/config/Tarvell";
    mkdir((dir + "/config").c_str(), 0700);  // the fixture may have made it
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/VorlaneFyx.conf") << "[Settings]\nDemoMode=0\n";
    // Opened up only after the file is written, and by chmod so that the umask has no say.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    CTestApp app;
    PortOpenFn driver = nullptr;
    app.drive = [&](CWizardSheetEx&) { driver = g_pfnOpenPort; };
    char arg0[] = "VorlaneFyx";
    char* argv[] = {arg0, nullptr};
    Answer(IDOK);
    // Unlike a missing instance guard, unusable settings do not stop the start: the wizard runs
    // and ends with 0.
    EXPECT_EQ(app.Run(1, argv), 0);
    ASSERT_EQ(BoxCount(), 1);
    EXPECT_EQ(LastBox().text, "The settings are not used: " + folder +
                                  " may be written by other users. The wizard runs with its default settings and "
                                  "stores none.");
    EXPECT_EQ(LastBox().Icon(), MB_ICONWARNING);
    // A stored DemoMode of 0 would have selected OpenComPort, so the driver shows whether the file
    // was read.
    EXPECT_EQ(driver, &OpenSimulatedPort) << "the default, not the planted DemoMode=0";
    std::ifstream in(folder + "/VorlaneFyx.conf");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[Settings]\nDemoMode=0\n") << "nothing stored there";
}

TEST_F(App, APrintCommandIsNotRefused)
{
    CTestApp first;
    // Each result starts at -1, neither allowed (1) nor refused (0), so a `drive` that never ran
    // cannot pass for either.
    int allowed = -1, printAfterFile = -1, plain = -1, withFile = -1;
    first.drive = [&](CWizardSheetEx&) {
        CTestApp second;
        second.SetCommandLine({"--headless", "/p", "file.txt"});
        // Asked directly rather than through Run, while the first instance holds the name; only
        // the verdict is wanted, with no sheet.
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
    // Nobody drives the pages; message boxes are answered OK.
    static std::unique_ptr<CChildProcess> Spawn(const std::string& program)
    {
        CChildProcess::SOptions options;
        options.bInputFromNull = true;
        auto child = std::make_unique<CChildProcess>();
        const std::string path = std::string(WIZARD_BIN_DIR) + "/" + program;
        // An ASSERT cannot be used in a function that returns a value, so the caller checks Pid()
        // before going on.
        EXPECT_TRUE(child->Spawn({path, "--headless", "--answer=ok"}, {}, options)) << path;
        return child;
    }
    // Reads its output until a line holds `part` (5 s at most).
    static bool Says(CChildProcess& child, const std::string& part, std::string& seen)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            const std::string line = child.ReadLine(100);
            seen += line.empty() ? "" : line + "\n";
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    static bool WaitFor(const std::function<bool()>& done)
    {
        // 500 rounds of 10 ms are 5 s of sleep, but the time `done` itself takes comes on top: a
        // query that waits 200 ms each round stretches this well beyond that.
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last look, for a condition that came true during the final sleep.
        return done();
    }
};

TEST_F(TwoWizards, EitherBuildRefusesASecondWizardOfEitherBuild)
{
    SetClock(nullptr);
    // Cleared before the processes are started, since a running child does not see later changes
    // to its parent's environment.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    for (auto [firstName, secondName] : {std::pair{"VorlaneFyx", "VorlaneQor"}, std::pair{"VorlaneQor", "VorlaneFyx"},
                                         std::pair{"VorlaneFyx", "VorlaneFyx"}}) {
        std::unique_ptr<CChildProcess> first = Spawn(firstName);
        ASSERT_GT(first->Pid(), 0);
        // The second may start only once the first answers as up; otherwise the two would race for
        // the name and the wrong one might be refused.
        ASSERT_TRUE(WaitFor([] {
            return CSingleInstance::Query(kWizardInstanceName, 200) == CSingleInstance::STATE_UP;
        })) << firstName << " did not come up";

        std::unique_ptr<CChildProcess> second = Spawn(secondName);
        std::string secondOut;
        EXPECT_EQ(second->RunToEnd(secondOut, std::chrono::seconds(60)), 1) << secondName;
        // The whole output is compared, so the refused program must print its message and nothing
        // more.
        EXPECT_EQ(secondOut, "[message] " + LoadString(IDS_ONE_INSTANCE) + "\n");
        std::string firstOut;
        EXPECT_TRUE(Says(*first, "[front]", firstOut)) << firstName << " was not asked to come to the front: " << firstOut;

        EXPECT_GE(first->Kill(SIGTERM), 0);
        // The next round starts a new first wizard under the same name, which would be refused if
        // the old one still held it.
        ASSERT_TRUE(WaitFor([] { return !CSingleInstance::IsHeld(kWizardInstanceName); }));
    }
}
#endif

}  // namespace
