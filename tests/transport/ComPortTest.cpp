// The COM-port driver on real pseudo-terminal pairs.
#include "ChildProcess.h"
#include "TransportTestSupport.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Profile.h"
#include "transport/ComPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Drives the COM-port driver over pseudo-terminals: the driver opens the slave side, while the
// test plays the instrument at the master end and checks the line through termios. The fixture
// points COM index 0 at its pair before each test, and TearDown closes the port kept in m_pPort
// and demands that no open port is left. A test that closes the port itself must therefore set
// m_pPort to null. Later tests do without the fixture: they cover opens that fail, a higher port
// index, and the search for default devices in a made-up /dev and /sys tree.
class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override { m_pty.PointComAt(0); }
    void TearDown() override
    {
        if (m_pPort)
            m_pPort->ops.Close(m_pPort);
        EXPECT_EQ(FirstOpenPort(), nullptr);
    }
    // Overwrites m_pPort, so a port opened earlier has to be closed first; otherwise TearDown
    // closes only the newer one and its check for leftover ports fails.
    CommPort* Open(long baud = 19200)
    {
        m_pPort = OpenComPort(0, baud, 'N', 8, 1);
        return m_pPort;
    }
    CPty m_pty;
    CommPort* m_pPort = nullptr;
};

TEST_F(ComPortTest, OpensRawWritesAndReadsWhatArrived)
{
    ASSERT_EQ(ComDevicePath(0), m_pty.SlavePath());
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0) << CommStatusText(p->nStatus);
    EXPECT_EQ(p->nPortNumber, 0);
    EXPECT_EQ(FirstOpenPort(), p);

    struct termios t = m_pty.LineSettings();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // ICRNL would turn a received CR into LF, and IXON would swallow the XON and XOFF bytes
    // instead of passing them on as data.
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0 a read returns at once with whatever is there, even nothing, so
    // reading the port cannot block its caller.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    EXPECT_EQ(WriteString(p, "*IDN?\r", -1), 0);
    EXPECT_EQ(p->dwCount, 6u);
    EXPECT_EQ(m_pty.Receive(6), "*IDN?\r");  // no CR to LF mapping on the way out

    // Byte 3 is the usual interrupt character: with ISIG on, the line would act on it and the
    // reader would never see it.
    m_pty.Send("em>\r\n\x03");
    EXPECT_EQ(ReadArrived(p, 6), "em>\r\n\x03");
    EXPECT_EQ(p->nStatus, 0);

    m_pty.Send("Q");
    // Bytes cross the pair in their own time, so the count is polled for about two seconds at most
    // before it is judged.
    for (int i = 0; i < 2000 && p->ops.RxUsed(p) == 0; ++i)
        usleep(1000);
    EXPECT_EQ(p->ops.RxUsed(p), 1);
    // The receive queue holds 1050 bytes, so one waiting byte leaves 1049 free.
    EXPECT_EQ(p->ops.RxFree(p), 1049);
    EXPECT_EQ(p->ops.ReadChar(p), 'Q');
    EXPECT_EQ(p->ops.TxFree(p), 1050);
}

TEST_F(ComPortTest, ReadWithNothingReceivedLeavesTheStatusAlone)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    char buf[16];
    // An empty read is reported by the return value alone. It runs once with a clean status and
    // once with an error already latched, to show that it neither sets nor clears nStatus; dwCount
    // starts at 7 so that the reset to 0 can be seen.
    for (int latched : {0, static_cast<int>(COMM_BUFFER_FULL)}) {
        p->nStatus = latched;
        p->dwCount = 7;
        EXPECT_EQ(p->ops.ReadBlock(p, buf, sizeof(buf)), COMM_BUFFER_EMPTY);
        EXPECT_EQ(p->dwCount, 0u);
        EXPECT_EQ(p->nStatus, latched);
    }
}

TEST_F(ComPortTest, SetParametersRejectsWithoutChangingTheLine)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    // Speed and flags are what the line must show after the call. The refused rows come first and
    // most ask for 115200, so a driver that set the speed before checking the rest would no longer
    // show the B19200 left by Open. From the first accepted row on, each row changes the line for
    // the next.
    struct Row { long baud; int parity, data, stop; int result; speed_t speed; tcflag_t flags; } rows[] = {
        {230400, 'N', 8, 1, COMM_ILLEGAL_BAUD, B19200, 0},
        {12345, 'N', 8, 1, COMM_ILLEGAL_BAUD, B19200, 0},
        {0, 'N', 8, 1, COMM_ILLEGAL_BAUD, B19200, 0},
        {115200, 'X', 8, 1, COMM_ILLEGAL_PARITY, B19200, 0},
        {115200, 'n', 8, 3, COMM_ILLEGAL_STOP_BITS, B19200, 0},
        {115200, 'n', 9, 1, COMM_ILLEGAL_WORD_LENGTH, B19200, 0},
        {115200, 'n', 4, 1, COMM_ILLEGAL_WORD_LENGTH, B19200, 0},
        // A pseudo-terminal has no parity or 7-bit framing: refused, not claimed.
        {115200, 'e', 8, 1, COMM_ILLEGAL_PARITY, B19200, 0},
        {115200, 'N', 7, 1, COMM_ILLEGAL_WORD_LENGTH, B19200, 0},
        {115200, 'n', 8, 2, 0, B115200, CSTOPB},
        {9600, 'N', 8, 1, 0, B9600, 0},
        {19200, 'n', 8, 1, 0, B19200, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.baud) + " " + char(r.parity) + std::to_string(r.data) +
                     std::to_string(r.stop));
        // A refusal latches its code in nStatus, so it is cleared here to keep one row's result
        // from being taken for the next one's.
        p->nStatus = 0;
        EXPECT_EQ(p->ops.SetParameters(p, r.baud, r.parity, r.data, r.stop), r.result);
        EXPECT_EQ(p->nStatus, r.result);
        struct termios t = m_pty.LineSettings();
        EXPECT_EQ(cfgetospeed(&t), r.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB), r.flags);
    }
}

TEST_F(ComPortTest, FlowControlSwitches)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    EXPECT_EQ(p->ops.SetXonXoff(p, 1), 0);
    EXPECT_EQ(m_pty.LineSettings().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(p->ops.SetRtsCts(p, 1), 0);
    EXPECT_NE(m_pty.LineSettings().c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(p->ops.SetXonXoff(p, 0), 0);
    EXPECT_EQ(p->ops.SetRtsCts(p, 0), 0);
    EXPECT_EQ(p->ops.SetDtrDsr(p, 0), 0);
    struct termios t = m_pty.LineSettings();
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // No DSR handshake on this platform: said so, never claimed, and not
    // latched, so the port goes on working.
    EXPECT_EQ(p->ops.SetDtrDsr(p, 1), COMM_NOT_SUPPORTED);
    // The refusal has to stay out of nStatus because a latched error would make the writes that
    // follow fail.
    EXPECT_EQ(p->nStatus, 0);
    EXPECT_EQ(WriteString(p, "*IDN?\r", -1), 0);
    EXPECT_EQ(m_pty.Receive(6), "*IDN?\r");
    // Nor modem lines: a refused line is said, and the port still works.
    EXPECT_EQ(p->ops.SetDtr(p, 1), COMM_NOT_SUPPORTED);
    EXPECT_EQ(p->ops.SetRts(p, 0), COMM_NOT_SUPPORTED);
    // The system's reason is kept in nSysError even though nStatus stays 0: a pseudo-terminal
    // answers requests for modem lines with ENOTTY.
    EXPECT_EQ(p->nSysError, ENOTTY);
    EXPECT_EQ(p->nStatus, 0);
}

TEST_F(ComPortTest, BreakWaitsOnTheClockAndIdleCanEndIt)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    // Nothing in the test moves this clock, so the break's own wait has to: 250 ms from tick 1000
    // must end at 1250 or later, and the bound of 1300 catches a wait that overshoots.
    CManualClock clock(1000);
    SetClock(&clock);
    EXPECT_EQ(p->ops.SendBreak(p, 250), 0);
    EXPECT_GE(clock.Ticks(), 1250u);
    EXPECT_LT(clock.Ticks(), 1300u);

    auto savedIdle = ThreadSettings()->pfnIdle;
    // The idle hook is a plain function pointer, so its lambda can capture nothing and the counter
    // has to be static; it is set to 0 apart from its declaration so that a repeated run starts
    // afresh.
    static int s_nIdleCalls;
    s_nIdleCalls = 0;
    // Idle returns 0 twice, which lets the break go on, then -5, which must end it and come back
    // as the result of SendBreak long before the 10000 ms are over.
    ThreadSettings()->pfnIdle = [] { return ++s_nIdleCalls < 3 ? 0 : -5; };
    uint32_t start = clock.Ticks();
    EXPECT_EQ(p->ops.SendBreak(p, 10000), -5);
    EXPECT_LT(clock.Ticks() - start, 100u);
    ThreadSettings()->pfnIdle = savedIdle;
    // The clock is a local of this test, so the global pointer to it must be dropped before the
    // test returns.
    SetClock(nullptr);
    EXPECT_EQ(p->nStatus, 0);
    // The line works after the break was released.
    EXPECT_EQ(WriteString(p, "ok", -1), 0);
    EXPECT_EQ(m_pty.Receive(2), "ok");
}

TEST_F(ComPortTest, LineStatusDumpAndClose)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    EXPECT_EQ(p->ops.LineStatus(p), 0);
    EXPECT_EQ(p->ops.ClearLineStatus(p), 0);

    // Dump takes a callback without a context argument, so the lines are gathered in a static
    // vector, emptied first in case the test is repeated.
    static std::vector<std::string> s_lines;
    s_lines.clear();
    EXPECT_EQ(p->ops.Dump(p, [](const char* line) { s_lines.push_back(line); }), 0);
    std::string all;
    for (const auto& l : s_lines)
        all += l + "\n";
    EXPECT_NE(all.find("COM1 on " + m_pty.SlavePath()), std::string::npos) << all;
    EXPECT_NE(all.find("19200 baud, 8 data bits, parity none, 1 stop bit"), std::string::npos) << all;
    EXPECT_NE(all.find("Transmit queue: 0 of 1050 bytes used"), std::string::npos) << all;

    EXPECT_EQ(p->ops.Close(p), 0);
    m_pPort = nullptr;
    EXPECT_EQ(FirstOpenPort(), nullptr);
}

TEST_F(ComPortTest, CloseRestoresTheLineSettingsFoundAtOpen)
{
    // Canonical mode and 2400 baud both differ from what Open(115200) sets, so finding them again
    // after Close proves that they were put back and not merely left alone.
    struct termios cooked = m_pty.LineSettings();
    cooked.c_lflag |= ICANON | ECHO;
    cfsetospeed(&cooked, B2400);
    cfsetispeed(&cooked, B2400);
    ASSERT_EQ(tcsetattr(m_pty.Slave(), TCSANOW, &cooked), 0);
    CommPort* p = Open(115200);
    ASSERT_EQ(p->nStatus, 0);
    EXPECT_EQ(m_pty.LineSettings().c_lflag & ICANON, 0u);
    EXPECT_EQ(p->ops.Close(p), 0);
    m_pPort = nullptr;
    struct termios after = m_pty.LineSettings();
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_EQ(cfgetospeed(&after), B2400);
}

// The link thread's wait: it ends when bytes arrive, when its wake event is
// set (taking it), or at its deadline; a line that hung up is no reason to
// end it early for ever after.
TEST_F(ComPortTest, WaitReceiveEndsOnBytesWakeOrDeadline)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    CEvent wake;
    // WaitReceive takes a deadline in ticks, not a duration, hence start + limit. The unsigned
    // subtraction still gives the right time when the tick count wraps to 0 in between.
    auto elapsedWaiting = [&](uint32_t limit, int& result) {
        uint32_t start = GetTickCount();
        result = p->ops.WaitReceive(p, &wake, start + limit);
        return GetTickCount() - start;
    };
    int result = -1;

    EXPECT_GE(elapsedWaiting(60, result), 60u);
    EXPECT_EQ(result, 0);

    std::thread later([&] {
        usleep(30000);
        m_pty.Send("+");
    });
    // The limit is 5000 ms and the byte comes after about 30, so a wait that missed it and ran to
    // its deadline would break the bound of 2000.
    EXPECT_LT(elapsedWaiting(5000, result), 2000u);
    later.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadArrived(p, 1), "+");

    std::thread waker([&] {
        usleep(30000);
        wake.Set();
    });
    EXPECT_LT(elapsedWaiting(5000, result), 2000u);
    waker.join();
    // A wake gives 0, the same as a deadline, so only the elapsed time tells the two apart; 1 is
    // kept for bytes that arrived.
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(wake.IsSet());

    // An event set before the wait begins must count as well, or a wake that comes between two
    // waits would be lost.
    wake.Set();
    EXPECT_LT(elapsedWaiting(5000, result), 1000u);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(wake.IsSet());
    EXPECT_EQ(p->nStatus, 0);

    // The instrument's end goes away: the descriptor reports a hang-up at
    // every look, and the wait must still last until its deadline.
    int master = m_pty.Master();
    close(master);
    // The master's number must not stay free: a later open could be given it, and the fixture
    // would then close a descriptor that is not its own.
    int devNull = open("/dev/null", O_RDWR);
    ASSERT_GE(devNull, 0);
    ASSERT_EQ(dup2(devNull, master), master);  // the fixture closes this number later
    close(devNull);
    // The hang-up lasts, so the wait is repeated to show that later calls do not return early
    // either.
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(elapsedWaiting(40, result), 40u);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(ComPortTest, PortHeldByAnotherProcessIsInUse)
{
    // The child reports only after its open, so once the parent has read the line the port is
    // surely held. The flush is needed because output to a pipe is buffered, and pause keeps the
    // port open until the kill.
    CChildProcess holder([] {
        CommPort* held = OpenComPort(0, 19200, 'N', 8, 1);
        std::printf("%s\n", held->nStatus == 0 ? "y" : "n");
        std::fflush(stdout);
        pause();
        return 0;
    });
    ASSERT_EQ(holder.ReadLine(), "y");

    CommPort* p = Open();
    EXPECT_EQ(p->nStatus, COMM_IN_USE);
    EXPECT_EQ(p->nSysError, EWOULDBLOCK);
    EXPECT_EQ(p->pDriverData, nullptr);
    EXPECT_EQ(WriteString(p, "*IDN?\r", -1), COMM_NOT_SUPPORTED);
    EXPECT_EQ(IsTransmitEmpty(p), 1);  // no count: looks empty, so writes are tried and fail
    char buf[8];
    EXPECT_EQ(p->ops.ReadBlock(p, buf, sizeof(buf)), COMM_NOT_SUPPORTED);
    // A port that failed to open still has to be closed, since it too is on the list that TearDown
    // checks.
    EXPECT_EQ(p->ops.Close(p), 0);
    m_pPort = nullptr;

    holder.Kill();
    // The holder is gone, and so is its lock.
    EXPECT_EQ(Open()->nStatus, 0);
}

TEST_F(ComPortTest, ExitHandlerClosesPortsStillOpen)
{
    CChildProcess child([]() -> int {
        CommPort* left = OpenComPort(0, 19200, 'N', 8, 1);
        // std::exit runs the registered handlers, which _exit or a signal would skip. Code 3 tells
        // a failed open apart from a handler that did not do its work.
        std::exit(left->nStatus == 0 ? 0 : 3);  // the exit handlers run
    });
    ASSERT_EQ(child.Wait(), 0);
    // openpty left the line cooked; only a Close at exit puts that back.
    EXPECT_NE(m_pty.LineSettings().c_lflag & ICANON, 0u);
}

TEST(ComPortOpen, FailuresStillReturnAPort)
{
    // mkstemp writes the final name over the X characters, so this must be an array that can be
    // changed, not a pointer to a literal.
    char regular[] = "/tmp/vorlane-not-a-tty-XXXXXX";
    int fd = mkstemp(regular);
    ASSERT_GE(fd, 0);
    close(fd);
    Profile().WriteString("Settings", "COM2 Device", "/nonexistent/ttyUSB9");
    Profile().WriteString("Settings", "COM3 Device", regular);
    // Port numbers count from 0, so row 1 uses the COM2 setting and row 2 the COM3 one. The
    // regular file exists but is no terminal, hence ENOTTY instead of ENOENT; a number out of
    // range is refused with no system error.
    struct Row { int port; int status; int sysError; } rows[] = {
        {1, COMM_NO_8250, ENOENT},
        {2, COMM_NO_8250, ENOTTY},
        {6, COMM_NO_8250, ENOENT},  // COM7: a port like the others, with no device here
        {256, COMM_INVALID_PORT, 0},
        {-1, COMM_INVALID_PORT, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.port);
        CommPort* p = OpenComPort(r.port, 19200, 'N', 8, 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nStatus, r.status);
        EXPECT_EQ(p->nSysError, r.sysError);
        EXPECT_EQ(p->ops.WriteBlock(p, "x", 1), COMM_NOT_SUPPORTED);
        EXPECT_EQ(FirstOpenPort(), p);
        EXPECT_EQ(p->ops.Close(p), 0);
        EXPECT_EQ(FirstOpenPort(), nullptr);
    }
    unlink(regular);
    EXPECT_EQ(ComDevicePath(256), "");
}

TEST(ComPortOpen, IndexFiveIsComSix)
{
    CPty pty;
    pty.PointComAt(5);
    EXPECT_EQ(ComDevicePath(5), pty.SlavePath());
    CommPort* p = OpenComPort(5, 115200, 'N', 8, 1);
    EXPECT_EQ(p->nStatus, 0);
    EXPECT_EQ(p->nPortNumber, 5);
    struct termios t = pty.LineSettings();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    // No fixture closes this port, and it has to go before pty is destroyed at the end of the
    // scope.
    p->ops.Close(p);
}

}  // namespace

namespace {

// A failed ASSERT leaves only this helper, not the test that called it.
void Touch(const std::string& path, const std::string& text = "")
{
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

TEST(ComPortDiscovery, DefaultOrderFindsAdaptersThenRealUarts)
{
    std::string root = TestHome() + "/fakeroot";
    // Parents come before their children because mkdir makes one level at a time. Its result is
    // not looked at, so folders left by an earlier run do no harm.
    for (const char* dir : {"", "/dev", "/dev/serial", "/dev/serial/by-id", "/sys", "/sys/class",
                            "/sys/class/tty", "/sys/class/tty/ttyS0", "/sys/class/tty/ttyS1"})
        mkdir((root + dir).c_str(), 0700);
    for (const char* dev : {"ttyUSB1", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2",
                            "tty0", "ttyprintk"})
        Touch(root + "/dev/" + dev);
    // The B link is made first and leads to the higher number, so finding A ahead of B shows that
    // the links are ordered by name and not by creation.
    ASSERT_EQ(symlink("../../ttyUSB10", (root + "/dev/serial/by-id/usb-FTDI_B").c_str()), 0);
    ASSERT_EQ(symlink("../../ttyUSB1", (root + "/dev/serial/by-id/usb-FTDI_A").c_str()), 0);
    Touch(root + "/sys/class/tty/ttyS0/type", "0\n");  // slot without a UART
    Touch(root + "/sys/class/tty/ttyS1/type", "4\n");  // 16550A
    // The linked ttyUSB1 and ttyUSB10 appear once, under their stable names, and ttyUSB2 follows
    // because it has no link. ttyS0 drops out for its type 0 and ttyS2 for having no type entry at
    // all.
    std::vector<std::string> expected = {
        root + "/dev/serial/by-id/usb-FTDI_A", root + "/dev/serial/by-id/usb-FTDI_B",
        root + "/dev/ttyUSB2", root + "/dev/ttyACM0", root + "/dev/ttyS1"};
    EXPECT_EQ(DefaultComDevices(root), expected);
    EXPECT_EQ(DefaultComDevices(root + "/missing"), std::vector<std::string>());

    // An unset "COM<n> Device" takes the defaults under the device root, which
    // the test binaries point at an empty folder: no test opens a real port.
    EXPECT_EQ(ComDevicePath(0), "");
    std::string saved = std::getenv("VORLANE_DEVICE_ROOT") ? std::getenv("VORLANE_DEVICE_ROOT") : "";
    ASSERT_FALSE(saved.empty());
    setenv("VORLANE_DEVICE_ROOT", root.c_str(), 1);
    EXPECT_EQ(ComDevicePath(0), expected[0]);
    EXPECT_EQ(ComDevicePath(4), expected[4]);
    EXPECT_EQ(ComDevicePath(5), "");
    // The environment belongs to the whole process, so the empty device root must be back before
    // another test looks for a port.
    setenv("VORLANE_DEVICE_ROOT", saved.c_str(), 1);
}

}  // namespace
