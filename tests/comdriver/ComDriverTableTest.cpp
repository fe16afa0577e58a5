// The COM driver of this system on a line whose far end the test holds:
// termios on a pseudo-terminal on Linux, the Win32 driver under Wine on
// COM1 mapped to line-relay's terminal. The same rows run on both.
#include "FarEnd.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Profile.h"
#include "transport/ComDevices.h"
#include "transport/ComPort.h"
#include "transport/PortIdentity.h"
#include "transport/SerialConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clk = std::chrono::steady_clock;

std::string ReadArrived(CommPort* port, size_t expected, int ms = 2000)
{
    std::string got;
    auto end = Clk::now() + std::chrono::milliseconds(ms);
    char buffer[64];
    while (got.size() < expected && Clk::now() < end) {
        if (port->ops.ReadBlock(port, buffer, sizeof buffer) == 0)
            got.append(buffer, port->dwCount);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

// DTR and RTS as the port's own modem status gives them back through the
// loop-back of the modem-line double (DSR, CTS).
std::string OutputLines(CommPort* port)
{
    int status = port->ops.ModemStatus(port);
    if (status < 0)
        return "modem status refused: " + std::string(CommStatusText(status));
    return std::string("DTR ") + ((status & 0x20) ? "on" : "off") + ", RTS " + ((status & 0x10) ? "on" : "off");
}

std::string DumpText(CommPort* port)
{
    static std::string s_text;
    s_text.clear();
    port->ops.Dump(port, [](const char* line) { s_text += std::string(line) + "\n"; });
    return s_text;
}

class ComDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!m_far.Ready(why))
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        if (m_pPort) {
            EXPECT_EQ(m_pPort->ops.Close(m_pPort), 0);
        }
        EXPECT_EQ(FirstOpenPort(), nullptr);
    }
    CommPort* Open(long baud = 19200)
    {
        m_pPort = OpenComPort(0, baud, 'N', 8, 1);
        return m_pPort;
    }
    void ExpectLine(long baud, int stop)
    {
        CLineSettings s;
        ASSERT_TRUE(m_far.Settings(s));
        EXPECT_EQ(s.nBaud, baud);
        EXPECT_EQ(s.nDataBits, 8);
        EXPECT_EQ(s.cParity, 'N');
        EXPECT_EQ(s.nStopBits, stop);
    }
    CFarEnd m_far;
    CommPort* m_pPort = nullptr;
};

TEST_F(ComDriver, OpenSetsTheLineReadsItBackAndCarriesBytesBothWays)
{
    ASSERT_TRUE(m_far.SetXonXoff(true));  // as the system had it
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0) << CommStatusText(p->nStatus);
    CLineSettings s;
    ASSERT_TRUE(m_far.Settings(s));
    EXPECT_EQ(s.nBaud, 19200);
    EXPECT_EQ(s.nDataBits, 8);
    EXPECT_EQ(s.cParity, 'N');
    EXPECT_EQ(s.nStopBits, 1);
    EXPECT_EQ(s.bRtsCts, 0);
    EXPECT_EQ(s.bXonXoff, CFarEnd::DriverKeepsXonXoff() ? 1 : 0);
    std::string dump = DumpText(p);
    EXPECT_NE(dump.find("19200 baud, 8 data bits, parity none, 1 stop bit"), std::string::npos) << dump;
    // (The limits asked for, a quarter of the receive queue, are not kept
    // by Wine: it reads back 10 and 10.)
    EXPECT_NE(dump.find("XON 0x11, XOFF 0x13"), std::string::npos) << dump;

    EXPECT_EQ(p->ops.SetXonXoff(p, 0), 0);  // variant one's open
    ASSERT_TRUE(m_far.Settings(s));
    EXPECT_EQ(s.bXonXoff, 0);
    EXPECT_EQ(WriteString(p, "*IDN?\r", -1), 0);
    EXPECT_EQ(p->dwCount, 6u);
    EXPECT_EQ(m_far.Receive(6), "*IDN?\r");
    m_far.Send("em>\r\n\x03");
    EXPECT_EQ(ReadArrived(p, 6), "em>\r\n\x03");
    EXPECT_EQ(p->ops.TxUsed(p), 0);
    EXPECT_EQ(p->ops.TxFree(p), 1050);
    EXPECT_EQ(p->nStatus, 0);
}

TEST_F(ComDriver, RefusedParametersLeaveTheLineAsItWas)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    struct Row {
        long baud;
        int parity, data, stop;
        int result;
        long lineBaud;
        int lineStop;
    } rows[] = {
        {230400, 'N', 8, 1, COMM_ILLEGAL_BAUD, 19200, 1},
        {12345, 'N', 8, 1, COMM_ILLEGAL_BAUD, 19200, 1},
        {115200, 'X', 8, 1, COMM_ILLEGAL_PARITY, 19200, 1},
        {115200, 'n', 8, 3, COMM_ILLEGAL_STOP_BITS, 19200, 1},
        {115200, 'n', 9, 1, COMM_ILLEGAL_WORD_LENGTH, 19200, 1},
        {115200, 'n', 8, 2, 0, 115200, 2},
        {9600, 'N', 8, 1, 0, 9600, 1},
        {19200, 'n', 8, 1, 0, 19200, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.baud) + " " + char(r.parity) + std::to_string(r.data) + std::to_string(r.stop));
        p->nStatus = 0;
        EXPECT_EQ(p->ops.SetParameters(p, r.baud, r.parity, r.data, r.stop), r.result);
        EXPECT_EQ(p->nStatus, r.result) << "latched";
        ExpectLine(r.lineBaud, r.lineStop);
    }
}

TEST_F(ComDriver, ReadWithNothingWaitingReturnsAtOnceAndLeavesTheStatusAlone)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    char buffer[16];
    for (int latched : {0, static_cast<int>(COMM_BUFFER_FULL)}) {
        p->nStatus = latched;
        const auto start = Clk::now();
        for (int i = 0; i < 10; ++i) {
            p->dwCount = 7;
            EXPECT_EQ(p->ops.ReadBlock(p, buffer, sizeof buffer), COMM_BUFFER_EMPTY);
            EXPECT_EQ(p->dwCount, 0u);
        }
        // Ten looks at an empty line: a read that waited for bytes would take
        // a tenth of a second or more each.
        EXPECT_LT(Clk::now() - start, std::chrono::milliseconds(200));
        EXPECT_EQ(p->nStatus, latched);
    }
}

// The link thread's wait: it ends when bytes arrive (handed out in order by
// the next reads), when its wake event is set (taking it), or when the clock
// reads its deadline, not before.
TEST_F(ComDriver, WaitReceiveEndsOnBytesWakeOrDeadline)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    CEvent wake;
    auto waited = [&](uint32_t limit, int& result) {
        uint32_t start = GetTickCount();
        result = p->ops.WaitReceive(p, &wake, start + limit);
        return GetTickCount() - start;
    };
    int result = -1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(waited(60, result), 60u) << "ended before its deadline";
        EXPECT_EQ(result, 0);
    }

    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_far.Send("+abc\r\n");
    });
    EXPECT_LT(waited(5000, result), 2000u);
    later.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadArrived(p, 6), "+abc\r\n") << "the byte that ended the wait comes first";
    EXPECT_EQ(p->ops.RxUsed(p), 0);

    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        wake.Set();
    });
    EXPECT_LT(waited(5000, result), 2000u);
    waker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(wake.IsSet()) << "the wait takes the wake-up";

    wake.Set();
    EXPECT_LT(waited(5000, result), 1000u);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(wake.IsSet());

    // Bytes there before the wait: it ends at once.
    m_far.Send("$\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(waited(5000, result), 1000u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadArrived(p, 3), "$\r\n");
    EXPECT_EQ(p->nStatus, 0);
}

// The far end goes away (the adapter pulled out): whichever operation comes
// next says so, the status stays so, and waits still last their time.
TEST(ComDriverLineGone, TheNextOperationReportsItAndTheStatusStays)
{
    struct Row {
        const char* name;
        int (*op)(CommPort*);
    } rows[] = {
        {"read", [](CommPort* p) { char b[16]; return p->ops.ReadBlock(p, b, sizeof(b)); }},
        {"write", [](CommPort* p) { return WriteString(p, "*IDN?\r", -1); }},
        {"received count", [](CommPort* p) { return p->ops.RxUsed(p); }},
        {"transmit count", [](CommPort* p) { return p->ops.TxUsed(p); }},
        {"transmit empty", [](CommPort* p) { return IsTransmitEmpty(p) == 1 ? 0 : -1; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CFarEnd far;
        std::string why;
        if (!far.Ready(why))
            GTEST_SKIP() << why;
        CommPort* p = OpenComPort(0, 19200, 'N', 8, 1);
        ASSERT_EQ(p->nStatus, 0) << CommStatusText(p->nStatus);
        char b[16];
        EXPECT_EQ(p->ops.ReadBlock(p, b, sizeof(b)), COMM_BUFFER_EMPTY);  // quiet, not gone
        ASSERT_TRUE(far.HangUp());
        EXPECT_LT(row.op(p), 0);
        EXPECT_EQ(p->nStatus, COMM_LINE_GONE) << CommStatusText(p->nStatus) << " " << ComSysErrorText(p->nSysError);
        EXPECT_EQ(p->dwCount, 0u);
        EXPECT_EQ(p->ops.ReadBlock(p, b, sizeof(b)), COMM_LINE_GONE);
        EXPECT_NE(WriteString(p, "x", -1), 0);
        EXPECT_EQ(p->nStatus, COMM_LINE_GONE);
        CEvent wake;
        uint32_t start = GetTickCount();
        EXPECT_EQ(p->ops.WaitReceive(p, &wake, start + 40), 0);
        EXPECT_GE(GetTickCount() - start, 40u) << "a gone line must not end waits early";
        EXPECT_EQ(p->ops.Close(p), 0);
    }
    EXPECT_EQ(FirstOpenPort(), nullptr);
    EXPECT_STREQ(CommStatusText(COMM_LINE_GONE), "Line gone");
}

// A run's open, through the port connection: the build's set-up and the
// port's own "COM1 Raise DTR" decide the output lines and software flow
// control, on a line with modem lines (the double, ptymodem/, a loop-back
// plug); close releases both lines.
TEST_F(ComDriver, TheOpenFollowsTheBuildsSetUpAndThePortsRaiseDtr)
{
    if (!m_far.GiveModemLines(true))
        GTEST_SKIP() << "no modem-line double for this line";
    struct Row {
        const char* name;
        ComPortSetup setup;
        int raiseDtr;  // "COM1 Raise DTR"
        const char* lines;
        bool xonXoffOff;
    } rows[] = {
        {"both lines asserted (the Qor and Drav build, the serial page's probe)", ComPortSetup{}, 0,
         "DTR on, RTS on", !CFarEnd::DriverKeepsXonXoff()},
        {"both lines asserted, Raise DTR", ComPortSetup{}, 1, "DTR on, RTS on", !CFarEnd::DriverKeepsXonXoff()},
        {"all flow control released (the Qor build)", kFlowReleasedSetup, 0, "DTR off, RTS off", true},
        {"released, Raise DTR: an adapter powered from DTR", kFlowReleasedSetup, 1, "DTR on, RTS off", true},
    };
    g_pfnOpenPort = &OpenComPort;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(m_far.SetXonXoff(true));  // as the system had it
        ASSERT_TRUE(Profile().WriteInt("Settings", "COM1 Raise DTR", r.raiseDtr));
        CSerialConnection conn;
        conn.SetPortSetup(r.setup);
        conn.SetPortNumber(0);
        CommPort* p = conn.Open();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->nStatus, 0) << CommStatusText(p->nStatus);
        EXPECT_EQ(OutputLines(p), r.lines);
        CLineSettings s;
        ASSERT_TRUE(m_far.Settings(s));
        EXPECT_EQ(s.bXonXoff, r.xonXoffOff ? 0 : 1);
        EXPECT_EQ(s.bRtsCts, 0);
        EXPECT_EQ(conn.WriteLine("*IDN?\r"), 1);
        EXPECT_EQ(m_far.Receive(6), "*IDN?\r");
        conn.Close();
        bool dtr = true, rts = true;
        ASSERT_TRUE(m_far.OutputLines(dtr, rts));
        EXPECT_FALSE(dtr) << "released at close";
        EXPECT_FALSE(rts) << "released at close";
    }
    Profile().WriteInt("Settings", "COM1 Raise DTR", 0);
}

// A line without modem lines (a bare pseudo-terminal on both systems)
// refuses to set them: each call says so with the system's error, nothing
// is latched, and the port goes on working. On a line that has them the same
// calls succeed and the lines follow.
TEST_F(ComDriver, ARefusedModemLineIsReportedAndThePortGoesOn)
{
    m_far.GiveModemLines(false);
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0);
    struct Row {
        const char* name;
        int (*op)(CommPort*, int);
        int on;
        const char* lines;  // after it, on a line with modem lines
    } rows[] = {
        {"DTR off", p->ops.SetDtr, 0, "DTR off, RTS on"},
        {"RTS off", p->ops.SetRts, 0, "DTR off, RTS off"},
        {"DTR on", p->ops.SetDtr, 1, "DTR on, RTS off"},
        {"RTS on", p->ops.SetRts, 1, "DTR on, RTS on"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        p->nSysError = 0;
        EXPECT_EQ(r.op(p, r.on), COMM_NOT_SUPPORTED);
        EXPECT_NE(p->nSysError, 0);
        EXPECT_FALSE(ComSysErrorText(p->nSysError).empty());
        EXPECT_EQ(p->nStatus, 0) << "latched";
    }
    EXPECT_EQ(WriteString(p, "*IDN?\r", -1), 0);
    EXPECT_EQ(m_far.Receive(6), "*IDN?\r");

    if (!m_far.GiveModemLines(true))
        GTEST_SKIP() << "no modem-line double for this line";
    // From both lines on (the open's were refused).
    ASSERT_EQ(p->ops.SetDtr(p, 1), 0);
    ASSERT_EQ(p->ops.SetRts(p, 1), 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + ", with modem lines");
        EXPECT_EQ(r.op(p, r.on), 0);
        EXPECT_EQ(OutputLines(p), r.lines);
    }
    EXPECT_EQ(p->nStatus, 0);
}

// A lane opens its own device as COM1 of its process: what its record names
// of the adapter is that device, not the system's own COM1.
TEST(ComPortIdentity, FollowsTheDeviceItsIndexOpens)
{
    SetComDeviceOverride(0, "\\\\.\\COM7");
    const CPortIdentity lane = IdentifyComPort(0);
    SetComDeviceOverride(0, std::string());
    EXPECT_EQ(lane.strDevice, "\\\\.\\COM7");
}

}  // namespace
