// Advice for a COM device that did not open, on a made-up process table,
// lock folder and group list.
#include "ChildProcess.h"
#include "TransportTestSupport.h"

#include "transport/CommPort.h"
#include "transport/SerialHints.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kDevice = "/dev/ttyUSB7";

class SerialHintsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/vorlane-hints-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_root = dir;
        fs::create_directories(m_root + "/proc");
        fs::create_directories(m_root + "/lock");
        m_in.strProcRoot = m_root + "/proc";
        m_in.strLockDir = m_root + "/lock";
        // The device's group is not among ours at first, which is the situation where joining it
        // would help. Tests change these inputs to reach the other advice.
        m_in.groups = std::vector<std::string>{"users", "plugdev"};
        m_in.deviceGroup = "dialout";
        m_in.nSelfPid = 300;
        AddProcess(300, "VorlaneFyx", {kDevice});  // we hold it ourselves: never the culprit
        AddProcess(100, "bash", {"/dev/pts/0", "/dev/null"});
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Builds the part of a /proc entry that the search needs: the name in comm, ended by a
    // newline, and one numbered link in fd for each open file.
    void AddProcess(int pid, const std::string& name, const std::vector<std::string>& files)
    {
        std::string dir = m_root + "/proc/" + std::to_string(pid);
        fs::create_directories(dir + "/fd");
        std::ofstream(dir + "/comm") << name << "\n";
        int fd = 0;
        // A symbolic link needs no existing target, so the made-up device can be "open" without
        // being there. Descriptors are numbered from 0 in the order given.
        for (const auto& f : files)
            fs::create_symlink(f, dir + "/fd/" + std::to_string(fd++));
    }
    // Writes the process id right-aligned in ten columns, as serial lock files hold it: 400 is
    // preceded by seven spaces. A reader has to skip those blanks.
    void WriteLock(int pid)
    {
        std::ofstream(m_root + "/lock/LCK..ttyUSB7") << std::string(10 - std::to_string(pid).size(), ' ') << pid
                                                     << "\n";
    }
    // Asks for the hint as if an open had failed with this status and system error. An owner of 0
    // means that the driver named none.
    std::string Hint(int status, int err, const std::string& device = kDevice, int ownerPid = 0)
    {
        SerialOpenResult r;
        r.strDevice = device;
        r.nStatus = status;
        r.nSysError = err;
        r.nOwnerPid = ownerPid;
        return SerialHint(r, m_in);
    }

    std::string m_root;
    SerialHintInputs m_in;
};

TEST_F(SerialHintsTest, PermissionDeniedNamesTheGroupToJoin)
{
    // The status is the same as for a busy port; the system error alone turns the advice from
    // closing a program to gaining access.
    EXPECT_EQ(Hint(COMM_IN_USE, EACCES),
              "Add yourself to the group dialout: sudo usermod -aG dialout $USER, then log in again.");
    EXPECT_EQ(Hint(COMM_IN_USE, EPERM),
              "Add yourself to the group dialout: sudo usermod -aG dialout $USER, then log in again.");
    // Joining changes nothing when we are a member already or the group is root's.
    const char* admin = "Ask your administrator for read and write access to /dev/ttyUSB7.";
    m_in.groups->push_back("dialout");
    EXPECT_EQ(Hint(COMM_IN_USE, EACCES), admin);
    // The membership is taken back so that the last check depends on the group root alone.
    m_in.groups->pop_back();
    m_in.deviceGroup = "root";
    EXPECT_EQ(Hint(COMM_IN_USE, EACCES), admin);
}

TEST_F(SerialHintsTest, InUseNamesTheProgramThatHoldsOrLocksThePort)
{
    // The ways a culprit can be known: by an open descriptor, by the lock file, or by the id from
    // the driver. A holder is said to hold the device, an owner from the other two to have locked
    // it.
    struct Case {
        const char* name;
        int holderPid;
        const char* holderName;  // has the device open (nullptr: nobody)
        int lockPid;             // in the lock file (0: no lock)
        int ownerPid;            // handed in by the driver
        const char* expected;
    } cases[] = {
        {"open file", 200, "minicom", 0, 0, "Close minicom (process 200), which holds /dev/ttyUSB7, then try again."},
        {"ModemManager", 201, "ModemManager", 0, 0,
         "ModemManager holds /dev/ttyUSB7: stop it with sudo systemctl stop ModemManager, then try again."},
        {"brltty", 202, "brltty", 0, 0,
         "The Braille display service brltty holds /dev/ttyUSB7: stop it with sudo systemctl stop brltty, then try "
         "again."},
        {"lock file", 0, nullptr, 400, 0,
         "Close picocom (process 400), which has locked /dev/ttyUSB7, then try again."},
        {"owner from the driver", 0, nullptr, 0, 400,
         "Close picocom (process 400), which has locked /dev/ttyUSB7, then try again."},
        {"owner not in the table", 0, nullptr, 4321, 0,
         "Close the program with process id 4321, which has locked /dev/ttyUSB7, then try again."},
        {"our own lock", 0, nullptr, 300, 0, "Another program holds /dev/ttyUSB7: close it, then try again."},
        {"nothing to see", 0, nullptr, 0, 0, "Another program holds /dev/ttyUSB7: close it, then try again."},
    };
    // This process has no files open, so it can be named only by looking up the id found in the
    // lock file or given by the driver.
    AddProcess(400, "picocom", {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is the holder's second descriptor, so the search must not stop at the first
        // link.
        if (c.holderName)
            AddProcess(c.holderPid, c.holderName, {"/dev/null", kDevice});
        if (c.lockPid)
            WriteLock(c.lockPid);
        EXPECT_EQ(Hint(COMM_IN_USE, EWOULDBLOCK, kDevice, c.ownerPid), c.expected);
        // Holder and lock are removed after each row, or the next one would find this row's
        // culprit. Removing a lock that was never written is not an error.
        if (c.holderName)
            fs::remove_all(m_root + "/proc/" + std::to_string(c.holderPid));
        fs::remove(m_root + "/lock/LCK..ttyUSB7");
    }
}

TEST_F(SerialHintsTest, InUseWithNoHolderInSightSuspectsARunningModemManager)
{
    // The process runs but does not have the device open, so the advice says only that it may be
    // the cause.
    AddProcess(500, "ModemManager", {"/dev/null"});
    EXPECT_EQ(Hint(COMM_IN_USE, EBUSY),
              "ModemManager may be probing /dev/ttyUSB7: stop it with sudo systemctl stop ModemManager, then try "
              "again.");
}

TEST_F(SerialHintsTest, MissingDevice)
{
    EXPECT_EQ(Hint(COMM_NO_8250, ENOENT),
              "The device /dev/ttyUSB7 is missing: plug in the serial adapter, then start the Wizard again.");
    // Without a device name there is nothing to call missing, so the text speaks of serial ports
    // in general.
    EXPECT_EQ(Hint(COMM_NO_8250, ENOENT, ""),
              "No serial port was found: plug in the serial adapter, then start the Wizard again.");
    // A file that exists but is no terminal.
    std::string plain = m_root + "/not-a-tty";
    std::ofstream(plain) << "x";
    EXPECT_EQ(Hint(COMM_NO_8250, ENOTTY, plain),
              plain + " is not a serial device: set the adapter's device (such as /dev/ttyUSB0) for this port "
                      "instead.");
    // Added last, because a running brltty changes the advice for the same missing device that was
    // checked at the start.
    AddProcess(600, "brltty", {});
    EXPECT_EQ(Hint(COMM_NO_8250, ENOENT),
              "The Braille display service brltty may have taken the USB serial adapter: remove it with sudo apt "
              "remove brltty, then plug the adapter in again.");
}

TEST_F(SerialHintsTest, NoHintWhenThePortOpenedOrTheFailureNamesNoFix)
{
    // With status COMM_IN_USE this holder would be named. It is there to show that the other
    // statuses give no hint even when a culprit is in sight.
    AddProcess(500, "ModemManager", {kDevice});
    for (int status : {COMM_SUCCESS, COMM_GENERAL_ERROR, COMM_ILLEGAL_BAUD, COMM_NO_MEMORY}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(Hint(status, EIO), "");
    }
}

// The real process table: a child of ours that has a terminal open.
TEST(SerialHolders, FoundInTheRealProcessTable)
{
    CPty pty;
    CChildProcess child([&] {
        // O_NOCTTY keeps the terminal from becoming the child's controlling terminal.
        int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        std::printf("%s\n", fd >= 0 ? "y" : "n");
        // The child sleeps in pause() next, so an answer still in the output buffer would never
        // reach the parent.
        std::fflush(stdout);
        pause();
        return 0;
    });
    // Waits until the child reports its descriptor open; a search started sooner could miss it.
    ASSERT_EQ(child.ReadLine(), "y");
    std::vector<SerialHolder> holders =
        FindDeviceHolders(pty.SlavePath(), "/proc", static_cast<int>(getpid()));
    // The child must stay alive until the search is done, since its /proc entry goes with it.
    child.Kill();
    ASSERT_EQ(holders.size(), 1u);  // we hold it too, but we are left out
    EXPECT_EQ(holders[0].nPid, child.Pid());
    EXPECT_FALSE(holders[0].strName.empty());
}

}  // namespace
