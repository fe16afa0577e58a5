// The port connection: opening through the installed driver, command writes
// with their trace, and cutting received bytes into reply lines.
#include "TransportTestSupport.h"

#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "transport/ComPort.h"
#include "transport/SerialConnection.h"
#include "transport/SimulatedPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests the serial connection first on a scripted driver, whose incoming chunks, transmit count
// and call counters sit in the global g_Script, and then through the COM driver on a
// pseudo-terminal. Which driver an Open uses is decided by the global g_pfnOpenPort, so each
// fixture sets it in SetUp before the test opens anything. This subclass lets the tests seed and
// inspect the receive buffer, the quiet flag and the port. Log checks take the log text before an
// action and look only at what was added after it.
class CTestConnection : public CSerialConnection {
public:
    std::string& RxBuffer() { return m_strRxBuffer; }
    void SetQuiet(int on) { m_bQuietTrace = on; }
    int Quiet() const { return m_bQuietTrace; }
    CommPort* Port() { return m_pPort; }
};

// Returns the whole log. Callers cut off the part they saw before by its length, which works only
// while the log is appended to and the same file stays open.
std::string LogText()
{
    g_Log.EnsureOpen();
    return FileText(g_Log.OpenPath());
}

class SerialConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script is global, so chunks and counters left by the previous test are wiped before
        // this one opens a port.
        g_Script = CScriptedDriver();
        g_pfnOpenPort = &OpenScriptedPort;
    }
    void TearDown() override
    {
        m_conn.Close();
        g_pfnOpenPort = &OpenComPort;
        EXPECT_EQ(FirstOpenPort(), nullptr);
    }
    CTestConnection m_conn;
};

// One call of ReadLine: what arrives, and the result, text and trace expected. An incomplete reply
// must give an empty line, and in the table only replies ended by CR are traced, not those ended
// by a marker.
struct ReadStep {
    std::string arrives;  // what the port hands out on this call
    bool complete;
    std::string line;
    bool traced;
};

struct ReadCase {
    const char* name;
    std::vector<ReadStep> steps;
};

TEST_F(SerialConnectionTest, ReadLineCutsRepliesOutOfTheByteStream)
{
    // Each case is a run of calls on one buffer. In "two replies in one read" the first call
    // returns boots with its CR and leaves the rest; the second gets no new bytes, drops the
    // leading LF and returns $ with its CR. The dash counts as a marker at index 3 but not at
    // index 4 or beyond, which keeps a part number such as PN:7049915-03 whole.
    const ReadCase cases[] = {
        {"marker without line end", {{"em>", true, "em>", false}}},
        {"dash beyond index 3 is no marker",
         {{"PN:7049915-03 VER:1.00", false, "", false},
          {"\r\n", true, "PN:7049915-03 VER:1.00\r", true}}},
        {"two replies in one read",
         {{"boots\r\n$\r\n", true, "boots\r", true}, {"", true, "$\r", true}}},
        {"leading line ends dropped", {{"\r\n\n\rOK\r", true, "OK\r", true}}},
        {"only line ends", {{"\r\n\r\n", false, "", false}}},
        {"dash at index 3", {{"ab -", true, "ab -", false}}},
        {"dash first at index 4", {{"abcd-", false, "", false}}},
        {"every other marker",
         {{"a$", true, "a$", false}, {"b!", true, "b!", false}, {"c+", true, "c+", false},
          {"d*", true, "d*", false}, {"e\x03", true, "e\x03", false}}},
        {"text after a marker waits for its CR",
         {{"VER:1.00 $ rest", true, "VER:1.00 $ rest", false}}},
        {"completed by later reads",
         {{"VER:", false, "", false}, {"2.03", false, "", false}, {"\r", true, "VER:2.03\r", true}}},
        // A UART often reads a NUL while the instrument powers up.
        {"boot prompt after a NUL", {{std::string("\0>", 2), true, ">", false}}},
        {"NULs inside a reply are dropped",
         {{std::string("VE\0R:1.\0", 8), false, "", false}, {"00\r", true, "VER:1.00\r", true}}},
        {"a read of NULs only", {{std::string(3, '\0'), false, "", false}, {"OK\r", true, "OK\r", true}}},
        {"NUL between two replies",
         {{std::string("boots\r\0$\r", 9), true, "boots\r", true}, {"", true, "$\r", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(m_conn.Open(), nullptr);
        // Cases may end with bytes still held, such as "abcd-", which would otherwise stand at the
        // front of the next case's reply.
        m_conn.RxBuffer().clear();
        for (const auto& s : c.steps) {
            SCOPED_TRACE(CSerialConnection::TraceText(s.arrives));
            // An empty step queues nothing, so that call must find its reply in bytes taken
            // earlier.
            if (!s.arrives.empty())
                g_Script.chunks.push_back(s.arrives);
            std::string before = LogText();
            // The old text shows that ReadLine overwrites the line even when it returns false.
            std::string line = "stale";
            EXPECT_EQ(m_conn.ReadLine(line), s.complete);
            EXPECT_EQ(line, s.line);
            std::string added = LogText().substr(before.size());
            if (s.traced)
                EXPECT_NE(added.find(", : RX: " + CSerialConnection::TraceText(s.line) + "\n\r\n"),
                          std::string::npos)
                    << added;
            else
                EXPECT_EQ(added.find("RX: "), std::string::npos) << added;
        }
        m_conn.Close();
    }
}

TEST_F(SerialConnectionTest, ReadLineTakesAtMost127BytesAndNeverGrowsWithoutEnd)
{
    m_conn.Open();
    // There is no line end or marker in these 300 bytes, so the size of the buffer shows how much
    // a single call takes.
    g_Script.chunks = {std::string(300, 'a')};
    std::string line;
    EXPECT_FALSE(m_conn.ReadLine(line));
    EXPECT_EQ(m_conn.RxBuffer().size(), 127u);

    // A device that chatters without terminator or marker.
    g_Script.chunks = {std::string(20000, 'b')};
    // At 127 bytes a call, 20000 bytes need 158 calls, so 200 are enough to run far past the limit
    // of 4096.
    for (int i = 0; i < 200; ++i)
        m_conn.ReadLine(line);
    EXPECT_EQ(m_conn.RxBuffer().size(), 4096u);
    g_Script.chunks = {"VER:1.00\r"};
    EXPECT_TRUE(m_conn.ReadLine(line));
    // The buffer was full, so the 9 new bytes push out the 9 oldest: 4087 times b, then the
    // version text with its CR.
    EXPECT_EQ(line.size(), 4096u);
    EXPECT_EQ(line.substr(line.size() - 9), "VER:1.00\r");  // the newest bytes are kept
}

TEST_F(SerialConnectionTest, ReadLineWithoutPortAndQuietTrace)
{
    std::string line = "stale";
    EXPECT_FALSE(m_conn.ReadLine(line));
    EXPECT_EQ(line, "");

    m_conn.Open();
    m_conn.SetQuiet(1);
    // Taken after Open, so that the comparison below covers just the read and the write made while
    // the trace is quiet.
    std::string before = LogText();
    g_Script.chunks = {"+\r\n"};
    EXPECT_TRUE(m_conn.ReadLine(line));
    EXPECT_EQ(line, "+\r");
    EXPECT_EQ(m_conn.WriteLine("S1130000\n\r"), 1);
    EXPECT_EQ(LogText(), before);
}

namespace {

// The read hook is a plain function without a context argument, so it reaches the connection
// through this pointer, which must be set before the first read.
CTestConnection* g_pProbeConnection = nullptr;
std::vector<int> g_quietAtRead;  // the flag as each read found it

// Hands out one reply per read and notes the quiet flag in force then (the
// driver runs under the connection's lock).
int QuietProbeReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    static const char kReply[] = "QUIETPROBE\r";
    // The closing NUL of the literal is left out, so the stream holds only the reply and its CR.
    size_t n = std::min<size_t>(sizeof kReply - 1, capacity);
    std::memcpy(buffer, kReply, n);
    port->dwCount = static_cast<unsigned>(n);
    g_quietAtRead.push_back(g_pProbeConnection->Quiet());
    return 0;
}

// The search goes on one character after each hit, so overlapping matches would count too; the
// text looked for here cannot overlap itself.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

// The user-interface thread switches the quiet trace under the lock (Reset,
// the clear-flash command) while the link thread reads: each reply is traced
// by the flag that held when its bytes were taken.
TEST_F(SerialConnectionTest, QuietTraceSwitchedFromAnotherThreadWhileReading)
{
    m_conn.Open();
    // Replaces the read entry of the open port only, so it must follow Open; the other entries
    // stay scripted.
    m_conn.Port()->ops.ReadBlock = QuietProbeReadBlock;
    g_pProbeConnection = &m_conn;
    g_quietAtRead.clear();
    std::string before = LogText();

    std::atomic<bool> done{false};
    std::thread ui([&] {
        int on = 0;
        while (!done) {
            {
                // The inner braces free the lock before the yield. Held any longer, it would keep
                // the reading thread from getting its turn.
                CSingleLock lock(m_conn);
                on ^= 1;
                m_conn.SetQuiet(on);
            }
            std::this_thread::yield();
        }
    });
    const int kReads = 20000;
    int replies = 0;
    std::string line;
    // Each read hands out exactly one full reply, so every call must succeed and the number of
    // reads noted must equal kReads.
    for (int i = 0; i < kReads; ++i)
        replies += m_conn.ReadLine(line) && line == "QUIETPROBE\r";
    done = true;
    // The thread uses done and m_conn, so it has to be finished before the flag is reset and the
    // results are compared.
    ui.join();
    m_conn.SetQuiet(0);
    g_pProbeConnection = nullptr;

    EXPECT_EQ(replies, kReads);
    ASSERT_EQ(g_quietAtRead.size(), static_cast<size_t>(kReads));
    // A read that found the flag at 0 must have left one trace line. If the flag were looked at
    // again after the lock was given up, a switch in between would make the two counts differ.
    size_t loud = static_cast<size_t>(std::count(g_quietAtRead.begin(), g_quietAtRead.end(), 0));
    EXPECT_EQ(Count(LogText().substr(before.size()), "RX: QUIETPROBE"), loud);
}

TEST_F(SerialConnectionTest, WriteLineTracesTheCommand)
{
    m_conn.Open();
    std::string before = LogText();
    EXPECT_EQ(m_conn.WriteLine("*IDN?\r"), 1);
    EXPECT_EQ(g_Script.written, "*IDN?\r");
    std::string added = LogText().substr(before.size());
    // The command's CR appears as a backslash and an r, so it cannot break the log line; the bytes
    // after it are the line's own ending.
    EXPECT_NE(added.find(", : TX: *IDN?\\r\n\r\n"), std::string::npos) << added;
    EXPECT_EQ(CSerialConnection::TraceText("a\nb\rc\td"), "a\\nb\\rc\td");
}

TEST_F(SerialConnectionTest, WriteLineWaitsForAnEmptyTransmitQueue)
{
    m_conn.Open();
    // Three bytes still waiting mean the previous command has not left, so the write is refused as
    // a whole and nothing reaches the driver.
    g_Script.txUsed = 3;
    EXPECT_EQ(m_conn.IsReadyToSend(), 0);
    EXPECT_EQ(m_conn.WriteLine("*IDN?\r"), 0);
    EXPECT_EQ(g_Script.written, "");
    g_Script.txUsed = 0;
    EXPECT_EQ(m_conn.WriteLine("*IDN?\r"), 1);

    // A latched failure makes every later write fail until the port is reopened.
    m_conn.Port()->nStatus = COMM_BUFFER_FULL;
    EXPECT_EQ(m_conn.WriteLine("*IDN?\r"), 0);
    m_conn.Close();
    EXPECT_EQ(m_conn.IsOpen(), 0);
    EXPECT_EQ(m_conn.IsReadyToSend(), 0);
    EXPECT_EQ(m_conn.WriteLine("*IDN?\r"), 0);
}

TEST_F(SerialConnectionTest, OpenReadsAndKeepsThePortSettingAndPassesTheLineFormat)
{
    // Open reads this setting and reports 4 as the port number, yet the scripted opener is handed
    // 0, because only the COM driver is given the chosen number.
    Profile().WriteInt("Settings", "Serial Port", 4);
    m_conn.SetSpeed(115200);  // closed: only remembered
    EXPECT_EQ(g_Script.setParametersCalls, 0);
    ASSERT_NE(m_conn.Open(), nullptr);
    EXPECT_EQ(m_conn.GetPortNumber(), 4);
    EXPECT_EQ(g_Script.lastOpenPort, 0);  // not the COM driver: always 0
    EXPECT_EQ(g_Script.lastOpenBaud, 115200);
    EXPECT_EQ(g_Script.lastOpenParity, 'N');
    EXPECT_EQ(g_Script.lastOpenDataBits, 8);
    EXPECT_EQ(g_Script.lastOpenStopBits, 1);
    // With the port open the new speed goes to the driver at once, while the call made before Open
    // did not touch it.
    m_conn.SetSpeed(19200);
    EXPECT_EQ(g_Script.setParametersCalls, 1);
    EXPECT_EQ(g_Script.lastBaud, 19200);
    EXPECT_EQ(m_conn.GetSpeed(), 19200);
    m_conn.Close();

    m_conn.SetPortNumber(2);
    EXPECT_EQ(Profile().GetInt("Settings", "Serial Port", -1), 2);

    // Missing setting: the current number is used and written back.
    Profile().WriteString("Settings", "Serial Port", "");
    CTestConnection fresh;
    fresh.SetPortNumber(3);
    // SetPortNumber has just written 3 to the profile, so it is blanked again; otherwise Open
    // would read the 3 there and its fallback to the current number would go untested.
    Profile().WriteString("Settings", "Serial Port", "");
    fresh.Open();
    EXPECT_EQ(fresh.GetPortNumber(), 3);
    EXPECT_EQ(Profile().GetInt("Settings", "Serial Port", -1), 3);
    fresh.Close();
}

TEST_F(SerialConnectionTest, SimulatedPortIsNeitherReprogrammedNorPurged)
{
    m_conn.Open();
    // The open port is still the scripted one, so its counters would show any call that got
    // through. The connection goes by the installed opener, not by the port it holds.
    g_pfnOpenPort = &OpenSimulatedPort;  // as demo mode installs it
    m_conn.SetSpeed(115200);
    EXPECT_EQ(g_Script.setParametersCalls, 0);
    EXPECT_EQ(m_conn.GetSpeed(), 115200);
    g_Script.chunks = {"pending"};
    m_conn.Purge();
    EXPECT_EQ(g_Script.readBlockCalls, 0);
    g_pfnOpenPort = &OpenScriptedPort;
}

// ---- through a real COM port on a pseudo-terminal ---------------------------

class SerialConnectionPtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pfnOpenPort = &OpenComPort;
        // The device is set for index 2 and the profile chooses port 2; the two must agree, or
        // Open would look for another device.
        m_pty.PointComAt(2);
        Profile().WriteInt("Settings", "Serial Port", 2);
    }
    void TearDown() override
    {
        m_conn.Close();
        EXPECT_EQ(FirstOpenPort(), nullptr);
    }
    // Text arrives in pieces, and the connection keeps an unfinished reply between calls, so
    // asking again until the deadline is enough. The steady clock keeps a change of system time
    // from stretching or cutting the wait.
    bool ReadLineWithin(std::string& line, int ms = 2000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (m_conn.ReadLine(line))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    CPty m_pty;
    CTestConnection m_conn;
};

TEST_F(SerialConnectionPtyTest, CommandAndReplyOverTheLine)
{
    CommPort* p = m_conn.Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_conn.LastOpenStatus(), 0);
    EXPECT_EQ(p->nPortNumber, 2);
    struct termios t = m_pty.LineSettings();
    EXPECT_EQ(cfgetospeed(&t), B19200);

    EXPECT_EQ(m_conn.WriteLine("*IDN?\r"), 1);
    EXPECT_EQ(m_pty.Receive(6), "*IDN?\r");
    m_pty.Send("PN:7049915-03 VER:1.00\r\n");
    std::string line;
    ASSERT_TRUE(ReadLineWithin(line));
    EXPECT_EQ(line, "PN:7049915-03 VER:1.00\r");

    // Done on the open port, so the line itself must change without a new Open.
    m_conn.SetSpeed(115200);
    t = m_pty.LineSettings();
    EXPECT_EQ(cfgetospeed(&t), B115200);
}

TEST_F(SerialConnectionPtyTest, PurgeDiscardsWhatThePortHoldsButKeepsTakenText)
{
    m_conn.Open();
    m_conn.RxBuffer() = "VER:";
    m_pty.Send(std::string(300, 'x'));
    // All 300 bytes must be in before the purge; any that came later would make the port look as
    // if it had not been emptied.
    for (int i = 0; i < 2000 && m_conn.Port()->ops.RxUsed(m_conn.Port()) < 300; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_conn.Purge();
    EXPECT_EQ(IsReceiveEmpty(m_conn.Port()), 1);
    EXPECT_EQ(m_conn.RxBuffer(), "VER:");
    EXPECT_EQ(m_conn.Port()->nStatus, 0);
}

TEST_F(SerialConnectionPtyTest, FailedOpenIsReportedAndWritesFail)
{
    // Index 2 is COM3, so this replaces the pseudo-terminal set up by the fixture and must come
    // before Open.
    Profile().WriteString("Settings", "COM3 Device", "/nonexistent/ttyACM7");
    CommPort* p = m_conn.Open();
    ASSERT_NE(p, nullptr);
    // A failed open still leaves a port object, so IsOpen says 1 and only LastOpenStatus tells
    // whether the device can be used.
    EXPECT_EQ(m_conn.IsOpen(), 1);
    EXPECT_EQ(m_conn.LastOpenStatus(), COMM_NO_8250);
    EXPECT_EQ(m_conn.LastOpenSysError(), ENOENT);
    EXPECT_EQ(m_conn.IsReadyToSend(), 1);  // the count is not supported
    EXPECT_EQ(m_conn.WriteLine("*IDN?\r"), 0);
    m_conn.Purge();  // must not crash on a port without entries

    // The next run (another port chosen) is not told of this run's failure
    // before its own open.
    m_conn.Close();
    EXPECT_EQ(m_conn.LastOpenStatus(), 0);
    EXPECT_EQ(m_conn.LastOpenSysError(), 0);
}

// The adapter pulled out: the connection says so, names the device, and
// logs it once; the next open starts clean.
TEST_F(SerialConnectionPtyTest, ALineThatGoesAwayIsNamedAndLoggedOnce)
{
    ASSERT_NE(m_conn.Open(), nullptr);
    std::string line;
    // A read on a line that is merely silent comes first, to show that having no data is not taken
    // for a lost device.
    EXPECT_FALSE(m_conn.ReadLine(line));
    EXPECT_EQ(m_conn.IsLineGone(), 0);
    EXPECT_EQ(m_conn.LineFault(), "");
    const std::string before = LogText();
    // Closing the master end hangs up the slave, which is how a pulled adapter looks to the
    // driver.
    m_pty.CloseMaster();
    EXPECT_FALSE(m_conn.ReadLine(line));
    EXPECT_EQ(m_conn.IsLineGone(), 1);
    const std::string cause = "COM3 (" + m_pty.SlavePath() + ") went away: the device hung up";
    EXPECT_EQ(m_conn.LineFault(), cause);
    // One more write and read after the loss, to give a second log entry the chance to appear.
    EXPECT_EQ(m_conn.WriteLine("*IDN?\r"), 0);
    EXPECT_FALSE(m_conn.ReadLine(line));
    const std::string added = LogText().substr(before.size());
    EXPECT_NE(added.find(", : Serial line lost: " + cause), std::string::npos) << added;
    // The first and last hits are at the same place only if there is one; the check above has
    // already ruled out that there is none.
    EXPECT_EQ(added.find("Serial line lost"), added.rfind("Serial line lost")) << "logged once";
    m_conn.Close();
    EXPECT_EQ(m_conn.IsLineGone(), 0);
    EXPECT_EQ(m_conn.LineFault(), "");
}

// Writes that do not get out are counted from the first of them; one that
// gets out ends the count.
TEST_F(SerialConnectionTest, WritesFailingAreTimedFromTheFirst)
{
    // With a clock moved by hand the time of the first failure is exact.
    CManualClock clock(1000);
    SetClock(&clock);
    ASSERT_NE(m_conn.Open(), nullptr);
    uint32_t since = 0;
    EXPECT_FALSE(m_conn.WritesFailing(since));
    g_Script.txUsed = 5;  // the previous command is still leaving
    EXPECT_EQ(m_conn.WriteLine("a\r"), 0);
    clock.Advance(700);
    EXPECT_EQ(m_conn.WriteLine("a\r"), 0);
    ASSERT_TRUE(m_conn.WritesFailing(since));
    // The writes failed at ticks 1000 and 1700, and the first of them counts, so a caller can tell
    // how long nothing has got out.
    EXPECT_EQ(since, 1000u);
    g_Script.txUsed = 0;
    EXPECT_EQ(m_conn.WriteLine("a\r"), 1);
    EXPECT_FALSE(m_conn.WritesFailing(since));
    SetClock(nullptr);
}

TEST_F(SerialConnectionPtyTest, VariantOneReleasesFlowControlOnOpen)
{
    // Hardware flow control is switched on before the open, so finding it off afterwards can only
    // be the work of the port setup.
    struct termios t = m_pty.LineSettings();
    t.c_cflag |= CRTSCTS;
    ASSERT_EQ(tcsetattr(m_pty.Slave(), TCSANOW, &t), 0);
    // Chosen before Open, because the check below expects the setup to have been applied by the
    // open itself.
    m_conn.SetPortSetup(kFlowReleasedSetup);
    m_conn.Open();
    EXPECT_EQ(m_conn.Port()->nStatus, 0);
    t = m_pty.LineSettings();
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

}  // namespace
