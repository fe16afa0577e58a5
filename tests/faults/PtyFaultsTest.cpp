// Faults on a pseudo-terminal line, through the wizard's own COM driver:
// the adapter pulled out mid-stream, and the qylsim-pty program's fault
// options.
#include "ChildProcess.h"
#include "EngineRig.h"

#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "simulator/SimPtyService.h"
#include "transport/ComPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Each in-process test drives CSimPtyService directly, while the program tests spawn the
// qylsim-pty binary and judge it by exit status and standard error. The unplug test follows one
// failure from the simulator's record count through the port to the engine's result text, upgrade
// flags and log. Closing limits are tested by sending one record more than the limit, because the
// record after the last permitted one takes the line away.
constexpr double kSpeedUp = 10.0;

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The destructor body takes the clock out of global use before the member itself is destroyed.
// Declared first in a test, the scope outlives the service and rig declared after it.
struct CClockScope {
    CSystemClock clock{kSpeedUp};
    CClockScope() { SetClock(&clock); }
    ~CClockScope() { SetClock(nullptr); }
};

TEST(PtyFaults, UnpluggedMidStreamIsReportedAndNoUpgradeIsCounted)
{
    CClockScope fast;
    CSimPtyService service;
    CSimPtyService::SOptions options;
    options.strFaults = "close-after-records=5";
    std::atomic_bool closedCalled{false};
    // The tick is stored before closedCalled is set, so a reader that sees the flag also sees a
    // valid tick.
    std::atomic<uint32_t> closedTick{0};  // ms
    options.onLineClosed = [&] {
        closedTick = GetTickCount();
        closedCalled = true;
    };
    ASSERT_TRUE(service.Start(options)) << service.LastError();
    // Port index 0 is opened through the "COM1 Device" setting, so this must be written before
    // OpenComPort.
    ASSERT_TRUE(Profile().WriteString("Settings", "COM1 Device", service.SlavePath()));
    CommPort* port = OpenComPort(0, 19200, 'N', 8, 1);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->nStatus, 0) << CommStatusText(port->nStatus);
    {
        // The inner block destroys the rig before the port it was given is closed.
        CEngineRig rig(port);
        g_Log.EnsureOpen();
        // The log may already hold text, so its length now is cut off later and only this run's
        // entries are searched.
        const std::string before = ReadFileText(g_Log.OpenPath());
        EXPECT_FALSE(rig.RunSlave({5}, 120000));
        EXPECT_EQ(rig.strText, "\n\nSerial communications lost.");
        // Reported at once, not after the 20 s a reply may take, with its cause.
        ASSERT_TRUE(closedCalled);
        EXPECT_LT(GetTickCount() - closedTick, 3000u);
        EXPECT_EQ(rig.m_link.IsLineGone(), 1);
        EXPECT_EQ(rig.m_link.LineFault(), "COM1 went away: the device hung up");
        const std::string log = ReadFileText(g_Log.OpenPath()).substr(before.size());
        EXPECT_NE(log.find("Serial line lost: COM1 went away: the device hung up"), std::string::npos) << log;
        // Starting at -1 makes the 0 below prove that the call filled it in.
        int flags = -1;
        rig.m_link.GetUpgradeFlags(flags);
        EXPECT_EQ(flags, 0);
        EXPECT_GE(rig.m_link.GetLinesSent(), 6);
    }
    EXPECT_TRUE(service.LineClosed());
    EXPECT_TRUE(closedCalled);
    SSimSnapshot snap;
    ASSERT_TRUE(service.GetSnapshot(snap));
    EXPECT_EQ(snap.nRecordLines, 6u);  // the sixth took the line away
    port->ops.Close(port);
    service.Stop();
}

TEST(PtyFaults, ServiceRefusesABadFaultList)
{
    CSimPtyService service;
    CSimPtyService::SOptions options;
    options.strFaults = "drop=never";
    EXPECT_FALSE(service.Start(options));
    EXPECT_NE(service.LastError().find("drop=never"), std::string::npos);
    EXPECT_FALSE(service.IsRunning());
}

struct SProgramRow {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    const char* error;  // part of its standard error
};

TEST(PtyFaults, ProgramRefusesBadFaultLists)
{
    // A bad list on the command line ends with status 2, one from the environment with 1.
    const SProgramRow rows[] = {
        {"bad option", {"--faults", "explode=1"}, {}, 2, "unknown fault"},
        {"empty option", {"--faults", ""}, {}, 2, "empty list"},
        {"bad environment", {}, {"VORLANE_SIM_FAULTS=drop=r"}, 1, "VORLANE_SIM_FAULTS"},
    };
    for (const SProgramRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {QYLSIM_PTY_PATH};
        args.insert(args.end(), row.args.begin(), row.args.end());
        CChildProcess child;
        ASSERT_TRUE(child.Spawn(args, row.env));
        EXPECT_EQ(child.Wait(), row.status);
        EXPECT_NE(child.Errors().find(row.error), std::string::npos) << child.Errors();
    }
}

TEST(PtyFaults, ProgramEndsWhenTheFaultTakesTheLineAway)
{
    char dir[] = "/tmp/vorlane-ptyfault-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/com1";
    CChildProcess child;
    ASSERT_TRUE(child.Spawn({QYLSIM_PTY_PATH, "--link", link, "--faults", "close-after-records=1"},
                            {"VORLANE_SPEEDUP=10"}));
    const std::string path = child.ReadLine();
    ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << path;
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    struct termios t;
    tcgetattr(fd, &t);
    // Raw mode turns off echo, which would otherwise send the simulator's replies back to it as
    // input.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    // An S3 record: count 0x15 is 21 bytes, made of 4 address, 16 data and 1 checksum. The bytes
    // before the checksum add up to 0x1F2, and the complement of F2 is 0D.
    const std::string record = "S315000200100002044C00020786000208A8000204320D\r";
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(child.Wait(5000ms), 0);
    EXPECT_NE(child.Errors().find("closed by a fault"), std::string::npos) << child.Errors();
    char c;
    // With the child gone, this read returns end of file or an error; on an open, idle line it
    // would block.
    EXPECT_LE(read(fd, &c, 1), 0);  // hung up
    close(fd);
    struct stat st;
    // lstat looks at the link itself; stat would also fail on a dangling link left behind.
    EXPECT_NE(lstat(link.c_str(), &st), 0);  // its link went with it
    rmdir(dir);
}

}  // namespace
