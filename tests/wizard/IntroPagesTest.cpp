// Welcome, demo, serial and unattended pages.
#include "WizardFixture.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "platform/Profile.h"
#include "ui/Dialog.h"
#include "transport/ComPort.h"
#include "transport/SerialHints.h"
#include "transport/SimulatedPort.h"
#include "platform/Format.h"
#include "wizard/PasswordDlg.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardState.h"

namespace {

// Drives the wizard sheet through its opening pages by control ID, then checks the screen, the
// profile and the globals the pages set. A test puts devices, versions and profile values in place
// before OpenSheet, queues a message box reply with Answer before the action that raises the box,
// and moves on with Next or SetActivePage. ToDemoPage walks past the welcome question; Pty
// supplies devices for the port probe.
class IntroPages : public WizardFixture {
protected:
    void TearDown() override
    {
        // Both ends of each pair stay open until the test is over, because a slave path stops
        // being usable once its master is closed.
        for (int fd : ptyFds)
            close(fd);
        // The version block outlives a test. Left filled, it would give the test that expects the
        // bare label a version to show.
        CVersionBlock::Set("", "");
        WizardFixture::TearDown();
    }
    // A pseudo-terminal standing in for a serial device; returns the slave path.
    std::string Pty()
    {
        int master = -1, slave = -1;
        char name[PATH_MAX];
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value, which does
        // not compile in a function that returns a string.
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        ptyFds.push_back(master);
        ptyFds.push_back(slave);
        return name;
    }
    // The Yes is queued first because Next raises the version question while it runs. That box
    // counts, so BoxCount is already 1 on arrival. An ASSERT that fails in here leaves only this
    // helper, and the calling test runs on.
    void ToDemoPage()
    {
        OpenSheet();
        Answer(IDYES);
        ASSERT_TRUE(Next());
        ASSERT_EQ(ui.ActivePage(), &sheet->m_DemoPage);
    }
    std::vector<int> ptyFds;
};

TEST_F(IntroPages, WelcomeShowsTheCarriedVersionsAndNextAsksNoStaysYesGoesOn)
{
    CVersionBlock::Set("1.0.0.0", "2.03");
    OpenSheet();
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).visible);
    EXPECT_TRUE(ui.ButtonState(ID_WIZNEXT).enabled);
    EXPECT_EQ(ui.Text(IDC_SOFTWARE_LINE), "Wizard Software version: 1.0.0.0");
    EXPECT_EQ(ui.Text(IDC_MASTER_LINE), "Master Firmware version: 2.03");
    // Set is given only the software and master versions, yet a slave line is expected as well.
    EXPECT_EQ(ui.Text(IDC_SLAVE_LINE), "Slave  Firmware version: 2.00");

    Answer(IDNO);
    Next();
    EXPECT_EQ(ui.ActivePage(), &sheet->m_WelcomePage);
    // The question repeats the master and slave lines, without the software line, and the resource
    // text follows directly.
    EXPECT_EQ(LastBox().text,
              "Master Firmware version: 2.03\nSlave  Firmware version: 2.00" + LoadString(IDS_CONFIRM_VERSIONS));
    EXPECT_EQ(LastBox().Buttons(), MB_YESNO);

    // The same sheet is asked again, so this also shows that a No leaves Next usable.
    Answer(IDYES);
    Next();
    EXPECT_EQ(ui.ActivePage(), &sheet->m_DemoPage);
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).visible);
    EXPECT_TRUE(ui.ButtonState(ID_WIZBACK).enabled);
}

TEST_F(IntroPages, VariantOneWelcomeShowsTheSpecialBuildAndNoSlaveLine)
{
    UseVariant(g_VariantQor);
    CVersionBlock::Set("1.0.0.0", "1.20");
    OpenSheet();
    EXPECT_EQ(ui.Text(IDC_SOFTWARE_LINE), "Software version: 1.0.0.0");
    EXPECT_EQ(ui.Text(IDC_MASTER_LINE), "Firmware version: 1.20");
    // The control must be absent from this variant's page, which is stricter than being hidden.
    EXPECT_FALSE(ui.ButtonState(IDC_SLAVE_LINE).exists);
    Answer(IDYES);
    Next();
    EXPECT_EQ(ui.MessageBoxes()[0].info.text, "Firmware version: 1.20" + LoadString(IDS_CONFIRM_VERSIONS));
}

TEST_F(IntroPages, AnUnreadableVersionBlockLeavesTheSoftwareLineWithTheLabelAlone)
{
    // No version is set here; the test relies on the block being blank, as TearDown leaves it.
    OpenSheet();
    EXPECT_EQ(ui.Text(IDC_SOFTWARE_LINE), "Wizard Software version: ");
}

TEST_F(IntroPages, DemoChoiceSelectsTheDriverAndStartsTheSimulatorOnlyWhenAbsent)
{
    // The first two flags are the inputs: the check box and whether a simulator already runs. The
    // driver and the number of starts are what Next must bring about.
    struct Row {
        const char* name;
        bool demo;
        bool present;
        PortOpenFn driver;
        int starts;
    };
    const Row rows[] = {
        {"demo, no simulator", true, false, &OpenSimulatedPort, 1},
        {"demo, simulator running", true, true, &OpenSimulatedPort, 0},
        {"hardware", false, false, &OpenComPort, 0},
        {"hardware, simulator running", false, true, &OpenComPort, 0},
    };
    for (const Row& r : rows) {
        ToDemoPage();
        simulator.bPresent = r.present;
        // Counted afresh for each row: the first row leaves 1 behind, and the second expects 0.
        simulator.nStarts = 0;
        // Without this seed the second row would pass on the pointer left by the first, even if
        // the page assigned nothing.
        g_pfnOpenPort = r.demo ? &OpenComPort : &OpenSimulatedPort;  // the opposite of the choice
        // Set in both directions, since the box opens with the choice stored by the row before.
        ASSERT_TRUE(ui.SetCheck(IDC_DEMO_CHECK, r.demo ? BST_CHECKED : BST_UNCHECKED));
        ASSERT_TRUE(Next());
        EXPECT_EQ(ui.ActivePage(), &sheet->m_SerialPage) << r.name;
        EXPECT_EQ(g_pfnOpenPort, r.driver) << r.name;
        EXPECT_EQ(simulator.nStarts, r.starts) << r.name;
        EXPECT_EQ(sheet->m_DemoPage.m_bDemo, r.demo ? 1 : 0);
        CloseSheet();  // stores "DEMOCheck"
        // The default of -1 tells a value that was not stored from a stored 0.
        EXPECT_EQ(Profile().GetInt("Settings", "DEMOCheck", -1), r.demo ? 1 : 0) << r.name;
    }
}

// A simulator another user could have replaced is not run: the page names
// the file and goes on as with no simulator at all.
TEST_F(IntroPages, DemoNamesASimulatorItWillNotStart)
{
    ToDemoPage();
    simulator.strProblem = "/opt/x can be written by other users";
    ASSERT_TRUE(ui.SetCheck(IDC_DEMO_CHECK, BST_CHECKED));
    // Taken after ToDemoPage, so the welcome question is not counted as the warning.
    const int boxes = BoxCount();
    Answer(IDOK);
    ASSERT_TRUE(Next());
    ASSERT_EQ(BoxCount(), boxes + 1);
    EXPECT_EQ(LastBox().text, "The simulator was not started: /opt/x can be written by other users.");
    EXPECT_EQ(LastBox().Icon(), static_cast<unsigned>(MB_ICONWARNING));
    // The counter records the attempt, so it reads 1 although the message says that nothing was
    // started.
    EXPECT_EQ(simulator.nStarts, 1);
    EXPECT_EQ(g_pfnOpenPort, &OpenSimulatedPort);
    EXPECT_EQ(ui.ActivePage(), &sheet->m_SerialPage);
}

TEST_F(IntroPages, DemoBoxStartsFromTheStoredChoice)
{
    // Written before the sheet opens, so that the page finds it when it first shows the box.
    Profile().WriteInt("Settings", "DEMOCheck", 1);
    ToDemoPage();
    EXPECT_EQ(ui.ButtonState(IDC_DEMO_CHECK).check, BST_CHECKED);
}

TEST_F(IntroPages, AltF5AsksThePasswordOnceThenOnlyReportsThatValidationIsOff)
{
    ToDemoPage();
    std::vector<std::string> prompts;
    uint32_t before = 0, after = 0;
    // The driver plays the user while the dialog is up: one wrong password, then an accepted one
    // in the same dialog. The key press further down sets it off.
    ui.SetDialogDriver([&](CDialog& dlg) {
        ASSERT_NE(dynamic_cast<CPasswordDlg*>(&dlg), nullptr);
        prompts.push_back(dlg.GetDlgItemText(IDC_PASSWORD_TEXT));
        ASSERT_TRUE(ui.TypeText(IDC_PASSWORD_EDIT, "qwindel"));
        // The pause happens inside the click, so the two readings bracket it. Their unsigned
        // difference stays right even if the tick counter wraps in between.
        before = GetTickCount();
        ASSERT_TRUE(ui.Click(IDOK));
        after = GetTickCount();
        prompts.push_back(dlg.GetDlgItemText(IDC_PASSWORD_TEXT));
        CControl* edit = dlg.GetDlgItem(IDC_PASSWORD_EDIT);
        // From 0 to 7 covers all seven characters typed.
        EXPECT_EQ(edit->SelStart(), 0);
        EXPECT_EQ(edit->SelEnd(), 7) << "the wrong text is selected for retyping";
        EXPECT_FALSE(dlg.IsEnded());
        ASSERT_TRUE(ui.TypeText(IDC_PASSWORD_EDIT, "QWindle"));
        ASSERT_TRUE(ui.Click(IDOK));
    });
    // This reply is for the note that validation is off, which follows the accepted password.
    Answer(IDOK);
    EXPECT_TRUE(ui.SendSysKey(VK_F5));
    // The two readings are equal, so the ordinary prompt is back by the time the click on the
    // wrong password returns.
    EXPECT_EQ(prompts, (std::vector<std::string>{LoadString(IDS_PASSWORD_PROMPT), LoadString(IDS_PASSWORD_PROMPT)}));
    EXPECT_GE(after - before, 1500u) << "a wrong password pauses the dialog";
    // Two attempts but a single tone: only the wrong one sounds.
    ASSERT_EQ(ui.Tones().size(), 1u);
    EXPECT_EQ(ui.Tones()[0].frequency, 750u);
    EXPECT_EQ(ui.Tones()[0].ms, 300u);
    EXPECT_EQ(g_bValidationDisabled, 1);
    // The welcome question and the note. The second key press below adds only another note, which
    // makes three.
    ASSERT_EQ(BoxCount(), 2);
    EXPECT_EQ(LastBox().text, LoadString(IDS_VALIDATION_OFF));
    EXPECT_EQ(LastBox().Icon(), MB_ICONWARNING);

    // Already off: no dialog, the note only.
    ui.SetDialogDriver([](CDialog&) { ADD_FAILURE() << "no password dialog expected"; });
    Answer(IDOK);
    ui.SendSysKey(VK_F5);
    EXPECT_EQ(BoxCount(), 3);
    EXPECT_EQ(LastBox().text, LoadString(IDS_VALIDATION_OFF));

    // The stored password is a salted hash, never the text.
    std::string record = Profile().GetString("Settings", "ValidationPassword", "");
    // This check also fails on an empty record, so it proves that something was stored. The next
    // one alone would pass with nothing there.
    EXPECT_NE(record.find('$'), std::string::npos);
    EXPECT_EQ(record.find("qwindle"), std::string::npos);
}

TEST_F(IntroPages, PasswordCancelChangesNothingAndOtherSystemKeysAreSwallowedInThePage)
{
    ToDemoPage();
    ui.SetDialogDriver([&](CDialog&) { ASSERT_TRUE(ui.Click(IDCANCEL)); });
    ui.SendSysKey(VK_F5);
    EXPECT_EQ(g_bValidationDisabled, 0);
    EXPECT_EQ(BoxCount(), 1) << "only the welcome question";

    // The second argument says where the focus is: true for a control in the page, false for the
    // sheet itself. With true, neither Alt+F4 nor Alt+N may reach the sheet.
    ui.SendSysKey(VK_F4, true);
    ui.SendSysKey('N', true);
    EXPECT_FALSE(sheet->IsEnded());
    EXPECT_EQ(ui.ActivePage(), &sheet->m_DemoPage) << "Alt+N does nothing with the focus in the page";

    ui.SendSysKey('N', false);
    EXPECT_EQ(ui.ActivePage(), &sheet->m_SerialPage) << "with the focus on the sheet Alt+N presses Next";
}

TEST_F(IntroPages, PortProbeOffersThePortsThatOpenAndPrefersTheRememberedOne)
{
    // Device indexes are zero-based, so these two go to indexes 1 and 2, and COM1 stays without a
    // device that opens.
    const std::string com2 = Pty(), com3 = Pty();
    struct Row {
        int saved;
        int checked;  // button index
    };
    // A saved 2 is COM3, which opens and is kept. A saved 0 is COM1, which does not open, so the
    // choice falls to the first port that does, COM2 at index 1. With -1 nothing was remembered
    // and the result is the same.
    for (Row r : {Row{2, 2}, Row{0, 1}, Row{-1, 1}}) {
        SetComDevice(1, com2);
        SetComDevice(2, com3);
        Profile().WriteInt("Settings", "COMCheck", r.saved);
        OpenSheet();
        ASSERT_TRUE(sheet->SetActivePage(2));
        // Runs what the page posted during activation before any button state is read.
        ui.ProcessPosted();
        EXPECT_FALSE(ui.ButtonState(IDC_COM1).enabled);
        EXPECT_TRUE(ui.ButtonState(IDC_COM1 + 1).enabled);
        EXPECT_TRUE(ui.ButtonState(IDC_COM1 + 2).enabled);
        for (int i = 3; i < 6; ++i)
            EXPECT_FALSE(ui.ButtonState(IDC_COM1 + i).enabled);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(ui.ButtonState(IDC_COM1 + i).check, i == r.checked ? BST_CHECKED : BST_UNCHECKED)
                << "COMCheck " << r.saved << ", COM" << i + 1;
        // The buttons carry the port's name alone; which device each one
        // opens stands beside the group.
        EXPECT_EQ(ui.Text(IDC_COM1 + 1), "COM2");
        EXPECT_EQ(ui.Text(IDC_COM1), "COM1");
        EXPECT_TRUE(ui.ButtonState(IDC_PORT_HINT).visible);
        EXPECT_EQ(ui.Text(IDC_PORT_HINT), "COM2 is " + com2 + ", COM3 is " + com3 + ".");
        EXPECT_TRUE(ui.ButtonState(ID_WIZNEXT).enabled);
        EXPECT_TRUE(ui.ButtonState(ID_WIZNEXT).isDefault);
        // Closed for each row, so that the next sheet reads its own saved value.
        CloseSheet();
    }
}

TEST_F(IntroPages, SerialNextHandsThePortOnAndCancelNoKeepsTheChoice)
{
    SetComDevice(0, Pty());
    SetComDevice(1, Pty());
    OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(2));
    // The second of two ports that open is picked, so a kept choice cannot be mistaken for the
    // fallback to the first.
    ASSERT_TRUE(ui.Click(IDC_COM1 + 1));
    // The No answers the question that Cancel raises; the sheet must stay on this page with the
    // choice intact.
    Answer(IDNO);
    ui.Click(IDCANCEL);
    EXPECT_EQ(ui.ActivePage(), &sheet->m_SerialPage);
    EXPECT_EQ(ui.ButtonState(IDC_COM1 + 1).check, BST_CHECKED);

    ASSERT_TRUE(Next());
    // COM2 is handed on as 1, to the link and under both profile keys. The default of -5 cannot be
    // confused with -1, which stands for no port.
    EXPECT_EQ(g_InstrumentLink.GetPortNumber(), 1);
    EXPECT_EQ(Profile().GetInt("Settings", "COMCheck", -5), 1);
    EXPECT_EQ(Profile().GetInt("Settings", "Serial Port", -5), 1);
    ASSERT_TRUE(sheet->SetActivePage(2));
    EXPECT_EQ(ui.ButtonState(IDC_COM1 + 1).check, BST_CHECKED) << "shown again on a later activation";
}

TEST_F(IntroPages, NoPortOpensSoNothingIsOfferedAndNextHandsOnMinusOne)
{
    // The stored 0 must be replaced by -1 on Next, so the later check cannot pass on an untouched
    // value.
    Profile().WriteInt("Settings", "COMCheck", 0);
    OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(2));
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(ui.ButtonState(IDC_COM1 + i).enabled);
        EXPECT_EQ(ui.ButtonState(IDC_COM1 + i).check, BST_UNCHECKED);
    }
    // Not a grey group alone: the page says what to do.
    EXPECT_TRUE(ui.ButtonState(IDC_PORT_HINT).visible);
    EXPECT_NE(ui.Text(IDC_PORT_HINT).find("No serial port could be opened."), std::string::npos);
    ASSERT_TRUE(Next());
    EXPECT_EQ(Profile().GetInt("Settings", "COMCheck", 0), -1);
    EXPECT_EQ(g_InstrumentLink.GetPortNumber(), -1);
    // Stops the test page's timer so that it cannot fire while the sheet is taken down.
    sheet->m_TestPage.KillTimer(1);
}

// A USB adapter the system lists as its seventh serial device is COM7: the
// page offers it beside the six buttons, and a port typed there is taken.
TEST_F(IntroPages, APortAboveComSixIsOfferedAndTakenAsTheOtherPort)
{
    std::string root = dir + "/devices";
    std::filesystem::create_directories(root + "/dev");
    // Six links to a target that is not there take the first six places without being openable,
    // which pushes the working link below to the seventh place, port 6.
    for (int i = 0; i < 6; ++i)
        std::filesystem::create_symlink(dir + "/gone", Format("%s/dev/ttyUSB%d", root.c_str(), i));
    std::filesystem::create_symlink(Pty(), root + "/dev/ttyUSB6");
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // getenv returned.
    std::string saved = std::getenv("VORLANE_DEVICE_ROOT") ? std::getenv("VORLANE_DEVICE_ROOT") : "";
    setenv("VORLANE_DEVICE_ROOT", root.c_str(), 1);
    struct Row {
        const char* typed;  // into the other port's name; null: as offered
        int port;
    };
    // Untouched, the offered COM7 gives 6. Lower case is accepted, so com12 gives 11. A name that
    // has its own button still counts, so COM3 gives 2, and COM0 is no port and gives -1.
    for (Row r : {Row{nullptr, 6}, Row{"com12", 11}, Row{"COM3", 2}, Row{"COM0", -1}}) {
        SCOPED_TRACE(r.typed ? r.typed : "as offered");
        // Next stores its port, so without this reset the second row would open with the first
        // row's 6 as the remembered choice.
        Profile().WriteInt("Settings", "COMCheck", 0);
        OpenSheet();
        ASSERT_TRUE(sheet->SetActivePage(2));
        ui.ProcessPosted();
        for (int i = 0; i < 6; ++i)
            EXPECT_FALSE(ui.ButtonState(IDC_COM1 + i).enabled);
        EXPECT_TRUE(ui.ButtonState(IDC_COM_OTHER).enabled);
        EXPECT_EQ(ui.ButtonState(IDC_COM_OTHER).check, BST_CHECKED) << "the one port that opens is proposed";
        EXPECT_EQ(ui.Text(IDC_COM_OTHER_NAME), "COM7");
        EXPECT_EQ(ui.Text(IDC_PORT_OTHERS), "Listed: COM7");
        // With a port on offer there is nothing to advise; the text is streamed only to explain a
        // failure.
        EXPECT_FALSE(ui.ButtonState(IDC_PORT_HINT).visible) << ui.Text(IDC_PORT_HINT);
        if (r.typed) {
            ASSERT_TRUE(ui.TypeText(IDC_COM_OTHER_NAME, r.typed));
        }
        ASSERT_TRUE(Next());
        EXPECT_EQ(g_InstrumentLink.GetPortNumber(), r.port);
        EXPECT_EQ(Profile().GetInt("Settings", "COMCheck", -5), r.port);
        // The link thread and the page's timer are stopped before the sheet closes, so neither
        // runs on into the next row.
        g_LinkThread.Stop(1);
        sheet->m_TestPage.KillTimer(1);
        CloseSheet();
    }
    // Chosen last time, the other port is checked again.
    Profile().WriteInt("Settings", "COMCheck", 6);
    OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(2));
    EXPECT_EQ(ui.ButtonState(IDC_COM_OTHER).check, BST_CHECKED);
    CloseSheet();
    setenv("VORLANE_DEVICE_ROOT", saved.c_str(), 1);
}

TEST(SerialPage, OtherPortNamesAboveComSix)
{
    // The result is the number less one, for 1 to 256: COM256 gives 255 and COM257 gives -1.
    // Blanks around a bare number are accepted and trailing letters are not. The last row is too
    // large for a 32-bit int and must be refused, not wrapped to some valid port.
    struct Row {
        const char* text;
        int port;
    } rows[] = {{"COM7", 6}, {"com12", 11}, {" 7 ", 6}, {"COM256", 255}, {"COM6", 5}, {"COM0", -1}, {"COM257", -1},
                {"COM", -1}, {"x7", -1}, {"COM7a", -1}, {"", -1}, {"COM99999999999", -1}};
    for (const Row& r : rows)
        EXPECT_EQ(ParseComName(r.text), r.port) << r.text;
}

// The line beside the port group: a device path where the setting names
// one, what the system calls the adapter where the port is the system's own
// (a friendly name, or the serial device map's), nothing where neither says
// more than the button.
TEST(SerialPage, PortNamesBesideTheGroup)
{
    using Name = CSerialSelectPageEx::CPortName;
    // Each port is its zero-based number, the path that is opened and the system's name for it. A
    // path other than the port's own is shown as it stands. Otherwise the name is used, less a
    // closing "(COM3)" if that is the same port: port 2 gives "COM3 is USB Serial Port." Names
    // made of \Device\Serial and digits are dropped, while SerialX stays.
    struct Row {
        const char* name;
        std::vector<Name> ports;
        const char* text;
    } rows[] = {
        {"no port opened", {}, ""},
        {"the system's own port, nothing known (Wine)", {{0, "\\\\.\\COM1", ""}, {1, "\\\\.\\COM2", ""}}, ""},
        {"a USB adapter's friendly name, without the port it repeats",
         {{0, "\\\\.\\COM1", ""}, {2, "\\\\.\\COM3", "USB Serial Port (COM3)"}},
         "COM3 is USB Serial Port."},
        {"two names", {{0, "\\\\.\\COM1", "Communications Port (COM1)"},
                       {3, "\\\\.\\COM4", "Prolific USB-to-Serial Comm Port (COM4)"}},
         "COM1 is Communications Port, COM4 is Prolific USB-to-Serial Comm Port."},
        {"the serial device map's name", {{1, "\\\\.\\COM2", "\\Device\\VCP0"}}, "COM2 is \\Device\\VCP0."},
        {"the system's own serial driver names no adapter (every port under Wine)",
         {{0, "\\\\.\\COM1", "\\Device\\Serial0"}, {1, "\\\\.\\COM2", "\\Device\\Serial12"},
          {2, "\\\\.\\COM3", "\\Device\\SerialX"}},
         "COM3 is \\Device\\SerialX."},
        {"a name ending in another port is kept whole", {{1, "\\\\.\\COM2", "Bridge (COM12)"}},
         "COM2 is Bridge (COM12)."},
        {"a device the setting names wins over the system's name for the port",
         {{0, "\\\\.\\COM9", "Communications Port (COM1)"}}, "COM1 is \\\\.\\COM9."},
        {"device paths (Linux)", {{1, "/nonexistent/ttyUSB0", ""}, {4, "/nonexistent/ttyS0", ""}},
         "COM2 is /nonexistent/ttyUSB0, COM5 is /nonexistent/ttyS0."},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CSerialSelectPageEx::PortNamesText(r.ports), r.text) << r.name;
}

TEST_F(IntroPages, APortInUseGetsAHintNamingTheFix)
{
    std::string busy = Pty();
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    int holder = open(busy.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // Closing this descriptor in TearDown also releases the lock.
    ptyFds.push_back(holder);
    // A flock lock belongs to the open file description, so the page's own open of the same path
    // conflicts with it even within one process. LOCK_NB makes a failure show at once instead of
    // blocking the test.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    SetComDevice(3, busy);
    OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(2));
    EXPECT_FALSE(ui.ButtonState(IDC_COM1 + 3).enabled);
    EXPECT_TRUE(ui.ButtonState(IDC_PORT_HINT).visible);
    std::string hint = ui.Text(IDC_PORT_HINT);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Index 3 is COM4.
    EXPECT_EQ(hint.rfind("COM4: ", 0), 0u) << hint;
    EXPECT_NE(hint.find(busy), std::string::npos) << hint;
    EXPECT_NE(hint.find("then try again"), std::string::npos) << hint;
}

TEST_F(IntroPages, PortHintsByCause)
{
    // The status alone does not decide the hint: COMM_IN_USE with EACCES or EPERM asks for
    // permission advice, and with EBUSY for another try. One match from the list is enough, as the
    // permission wording may take either form.
    struct Row {
        int status, err;
        std::vector<const char*> anyOf;  // empty: no hint
    };
    const Row rows[] = {
        {COMM_IN_USE, EACCES, {"usermod", "administrator"}},
        {COMM_IN_USE, EPERM, {"usermod", "administrator"}},
        {COMM_IN_USE, EBUSY, {"then try again"}},
        {COMM_NO_8250, ENOENT, {}},
        {COMM_GENERAL_ERROR, EIO, {}},
    };
    for (const Row& r : rows) {
        // The hint is built straight from the status and error number, so no sheet or failing
        // device is needed.
        std::string hint = CSerialSelectPageEx::PortHint(0, "/dev/null", r.status, r.err);
        // An empty list still checks something: the hint must be exactly empty.
        if (r.anyOf.empty()) {
            EXPECT_EQ(hint, "") << r.err;
            continue;
        }
        EXPECT_EQ(hint.rfind("COM1: ", 0), 0u) << hint;
        bool found = false;
        for (const char* text : r.anyOf)
            found = found || hint.find(text) != std::string::npos;
        EXPECT_TRUE(found) << hint;
    }
}

TEST_F(IntroPages, UnattendedBoxStartsClearHidesBackAndSetsTheFlag)
{
    // Cleared first, so the 1 at the end can come only from the page.
    g_bUnattended = 0;
    OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_UnattendedPage)));
    ui.ProcessPosted();
    EXPECT_EQ(ui.ButtonState(IDC_UNATTENDED_CHECK).check, BST_UNCHECKED);
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).visible);
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).enabled);
    EXPECT_EQ(sheet->m_UnattendedPage.GetHelpID(), 107);
    ui.SetCheck(IDC_UNATTENDED_CHECK, BST_CHECKED);
    // The page's handler is called directly, so the flag is checked without going through the
    // sheet's Next button.
    sheet->m_UnattendedPage.OnWizardNext();
    EXPECT_EQ(g_bUnattended, 1);
}

}  // namespace
