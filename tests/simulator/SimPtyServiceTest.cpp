// The simulated instrument on a pseudo-terminal, driven from the slave side
// with plain termios and with the wizard's own COM-port driver.
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "simulator/SimPtyService.h"
#include "transport/ComPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Starts the simulated instrument on a pseudo-terminal inside the test process and talks to it
// from the other end. Most tests write through CLine and compare reply lines; the last one goes
// through the COM-port driver instead. The fixture installs a clock running four times as fast
// before the service starts and takes it away after the service has stopped. Sleeps and read
// limits in the tests are real time, so 100 ms there are 400 ms on that clock.
constexpr double kSpeedUp = 4.0;  // 100 ms steps in 25 ms of real time

// The other end of the line, as a serial program opens it.
class CLine {
public:
    explicit CLine(const std::string& path)
    {
        // Non-blocking, so a read never hangs the test; ReadLine does its waiting in poll.
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        struct termios t;
        tcgetattr(m_fd, &t);
        // Raw mode stops the terminal from echoing and from translating CR and LF, which the
        // replies are compared with byte by byte.
        cfmakeraw(&t);
        cfsetispeed(&t, B19200);
        cfsetospeed(&t, B19200);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    ~CLine()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    void SetSpeed(speed_t speed)
    {
        struct termios t;
        tcgetattr(m_fd, &t);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    // A short write counts as a failure. ASSERT_EQ leaves just this function, so the test itself
    // goes on.
    void Write(const std::string& bytes) { ASSERT_EQ(write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // One reply line with its CR LF, "" when none comes within `limit`.
    std::string ReadLine(std::chrono::milliseconds limit = 2000ms)
    {
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The buffer is searched before the port is read, because one read may bring several
            // lines; what follows the first CR LF stays for the next call.
            size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end + 2);
                m_buffer.erase(0, end + 2);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::string();
            // Waits no longer than what is left of the limit, so lines arriving in pieces do not
            // extend it.
            struct pollfd p = {m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
                char buf[256];
                ssize_t n = read(m_fd, buf, sizeof buf);
                if (n > 0)
                    m_buffer.append(buf, static_cast<size_t>(n));
            }
        }
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

class SimPtyTest : public ::testing::Test {
protected:
    void SetUp() override { SetClock(&m_clock); }
    void TearDown() override
    {
        // The service is stopped first, so that it is no longer running when its clock is taken
        // away.
        m_service.Stop();
        SetClock(nullptr);
    }
    void StartService(CSimPtyService::SOptions options = {})
    {
        // A failed ASSERT here returns from StartService, not from the test that called it.
        ASSERT_TRUE(m_service.Start(options)) << m_service.LastError();
        ASSERT_FALSE(m_service.SlavePath().empty());
    }

    // Declared before the service and so destroyed after it.
    CSystemClock m_clock{kSpeedUp};
    CSimPtyService m_service;
};

TEST_F(SimPtyTest, AnswersCommandsAsTheInstrumentsLineCarriesThem)
{
    StartService();
    CLine line(m_service.SlavePath());
    ASSERT_TRUE(line.IsOpen());
    // The rows share one instrument and build on each other, so their order matters: the upgrade
    // command for channel 05 comes before the "#05" and "@05" lines. In the spoilt frame the
    // characters "050A" add up to 0xD6, but it carries D7.
    struct Row {
        std::vector<std::string> writes;  // pieces, written 5 ms apart
        std::vector<std::string> replies;
    } rows[] = {
        {{"*IDN?\r"}, {"KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n"}},
        {{"*ID", "N?", "\r"}, {"KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n"}},
        {{"\x01\x03\x01"}, {"em>\r\n"}},
        {{"fla\r"}, {"Begin Down load now.... (Any char but S to stop )\r\n"}},
        {{"SYST05:UPGRADE\r"}, {"$\r\n"}},
        {{"#05vers\r"}, {"PN:7049915-03 VER:1.00 \r\n"}},
        {{"\x03", std::string("\x01") + "050AD6\x03"}, {"boots\r\n"}},  // framed slave boot
        {{std::string("\x01") + "050AD7\x03"}, {">ERROR\r\n"}},          // its checksum spoilt
        {{"SYST:DEBUG:CLEARFLASH '1234'"}, {">ERROR\r\n"}},             // no line end at all
        {{"m\r\n"}, {"100 >OK\r\n"}},
        {{"#05erase\r"}, {"!\r\n", ">OK\r\n"}},
        {{"@05:10000000214601360121470136007EFE09D2190140\n\r"}, {"+\r\n"}},
        {{"@05:00000001FF\n\r"}, {"*\r\n"}},
    };
    for (const Row& r : rows) {
        for (const std::string& piece : r.writes) {
            line.Write(piece);
            std::this_thread::sleep_for(5ms);
        }
        // A command may answer with more than one line, as the erase does with "!" and then ">OK".
        for (const std::string& expected : r.replies)
            EXPECT_EQ(line.ReadLine(), expected) << "after " << r.writes[0];
    }
    EXPECT_EQ(line.ReadLine(200ms), "");  // nothing more
    SSimSnapshot snap;
    ASSERT_TRUE(m_service.GetSnapshot(snap));
    // The snapshot keeps the reply without its CR LF.
    EXPECT_EQ(snap.strLastReply, "*");
}

TEST_F(SimPtyTest, PowerCyclePromptsFromTheBootLoader)
{
    StartService();
    CLine line(m_service.SlavePath());
    line.Write("g\r\n");
    EXPECT_EQ(line.ReadLine(), ">OK\r\n");
    // Reads away the text that follows the start, so that the next line read is the answer to "m".
    for (int i = 0; i < 5; ++i)
        line.ReadLine();
    line.Write("m\r\n");
    // The answer to "m" tells the two states apart: "120,200,300" after "g", "100" in the boot
    // loader. The same command after the power cycle shows that the instrument went back.
    EXPECT_EQ(line.ReadLine(), "120,200,300 >OK\r\n");
    m_service.PowerCycle();
    EXPECT_EQ(line.ReadLine(), ">\r\n");
    EXPECT_EQ(m_service.PowerCycleCount(), 1u);
    line.Write("m\r\n");
    EXPECT_EQ(line.ReadLine(), "100 >OK\r\n");
}

TEST_F(SimPtyTest, AutomaticPowerCycleAfterTheSwitchTo115200)
{
    CSimPtyService::SOptions options;
    options.bAutoPowerCycle = true;
    // Counted on the fast clock, 800 ms pass in 200 ms of real time.
    options.dwAutoQuietMs = 800;
    StartService(options);
    CLine line(m_service.SlavePath());
    line.Write("*IDN?\r");
    EXPECT_NE(line.ReadLine(), "");
    // 500 ms of real time are 2000 on the fast clock, well past the quiet time, so the silence is
    // due to the speed and not to a short wait.
    EXPECT_EQ(line.ReadLine(500ms), "");  // at 19200 nothing happens
    // No byte is sent; the service has to notice the change in the terminal's settings.
    line.SetSpeed(B115200);
    EXPECT_EQ(line.ReadLine(), ">\r\n");
    EXPECT_EQ(m_service.LineSpeed(), 115200);
    line.Write("\x01\x03\x01");
    EXPECT_EQ(line.ReadLine(), "em>\r\n");
    // Once per switch: resting at 115200 again does not repeat it.
    EXPECT_EQ(line.ReadLine(600ms), "");
    EXPECT_EQ(m_service.PowerCycleCount(), 1u);
    // Down to 19200 and back up arms it again.
    line.SetSpeed(B19200);
    // Gives the service time to see the lower speed; raised again at once, the change could go
    // unnoticed.
    std::this_thread::sleep_for(100ms);
    line.SetSpeed(B115200);
    EXPECT_EQ(line.ReadLine(), ">\r\n");
    EXPECT_EQ(m_service.PowerCycleCount(), 2u);
}

TEST_F(SimPtyTest, RepliesWhileNobodyListensAreLost)
{
    StartService();
    {
        CLine line(m_service.SlavePath());
        std::this_thread::sleep_for(60ms);  // the service sees it open
        // The line is closed soon after this, at the end of the block, while the start-up text is
        // still to come.
        line.Write("g\r\n");
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(400ms);  // the whole start-up text would be out by now
    CLine again(m_service.SlavePath());
    // Nothing may have been kept for the next one who opens the line.
    EXPECT_EQ(again.ReadLine(300ms), "");
    again.Write("m\r\n");
    EXPECT_EQ(again.ReadLine(), "120,200,300 >OK\r\n");  // the command itself was taken
}

TEST_F(SimPtyTest, StableLinkToTheTerminal)
{
    char dir[] = "/tmp/simpty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/qylsim";
    // The target does not exist, so the old link is a dangling one, and its name must still be
    // recognised as taken and replaced.
    ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0);  // an old link is replaced
    CSimPtyService::SOptions options;
    options.strLinkPath = link;
    StartService(options);
    // readlink adds no terminating zero; the cleared buffer and the size less one provide it.
    char target[256] = {0};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), m_service.SlavePath());
    {
        CLine line(link);
        line.Write("FakeIt\r");
        EXPECT_EQ(line.ReadLine(), ">\r\n");
    }
    // TearDown calls Stop again, so a second Stop must do no harm.
    m_service.Stop();
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0);  // removed at the end

    // Any other file under that name is left alone and refused.
    std::string file = std::string(dir) + "/plain";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("keep", f);
    fclose(f);
    CSimPtyService other;
    options.strLinkPath = file;
    EXPECT_FALSE(other.Start(options));
    EXPECT_NE(other.LastError().find("not a symbolic link"), std::string::npos);
    // The refusal must leave the file in place and still a regular file, not a link.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    unlink(file.c_str());
    rmdir(dir);
}

TEST_F(SimPtyTest, WizardsComDriverTalksToIt)
{
    char dir[] = "/tmp/simpty-cfg-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Sends the settings file into the temporary directory, away from the user's own. It has to be
    // set before the profile is written.
    setenv("XDG_CONFIG_HOME", dir, 1);
    SetProfileApplication("Tarvell", "SimPtyTest");
    std::string link = std::string(dir) + "/com1";
    CSimPtyService::SOptions options;
    options.strLinkPath = link;
    options.bAutoPowerCycle = true;
    options.dwAutoQuietMs = 800;
    StartService(options);
    // Port index 0 reads the "COM1" entry, so the driver opens the service's link as if it were
    // the real port.
    ASSERT_TRUE(Profile().WriteString("Settings", "COM1 Device", link));
    ASSERT_EQ(ComDevicePath(0), link);

    CommPort* port = OpenComPort(0, 19200, 'N', 8, 1);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->nStatus, 0) << CommStatusText(port->nStatus);
    std::string rx;
    auto send = [&](const std::string& text) {
        EXPECT_EQ(port->ops.WriteBlock(port, text.data(), static_cast<unsigned>(text.size())), 0);
    };
    auto reply = [&](std::chrono::milliseconds limit = 2000ms) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            size_t end = rx.find("\r\n");
            if (end != std::string::npos) {
                std::string line = rx.substr(0, end);
                rx.erase(0, end + 2);
                return line;
            }
            char buf[128];
            if (port->ops.ReadBlock(port, buf, sizeof buf) == 0 && port->dwCount > 0)
                rx.append(buf, port->dwCount);
            else
                std::this_thread::sleep_for(2ms);
        }
        return std::string("<none>");
    };

    send("*IDN?\r");
    EXPECT_EQ(reply(), "KELDMORE, QOR40-15, 123123123, 1.08-1.02");
    // The connect page: 115200 baud, the operator power-cycles, the boot
    // loader prompts, the break-in reaches the flash monitor.
    EXPECT_EQ(port->ops.SetParameters(port, 115200, 'N', 8, 1), 0);
    // Nothing was sent: the prompt comes from the automatic power cycle that the new speed sets
    // off, in place of the operator.
    EXPECT_EQ(reply(), ">");
    send("\x01\x03\x01");
    EXPECT_EQ(reply(), "em>");
    send("fla\r");
    EXPECT_EQ(reply(), "Begin Down load now.... (Any char but S to stop )");
    // The slave page: 19200 baud, the real-port slave boot sequence.
    EXPECT_EQ(port->ops.SetParameters(port, 19200, 'N', 8, 1), 0);
    send("SYST03:UPGRADE\r");
    EXPECT_EQ(reply(), "$");
    send("\x03");
    // The frame for channel 3: '0' + '3' + '0' + 'A' add up to 0xD4.
    send(std::string("\x01") + "030AD4\x03");
    EXPECT_EQ(reply(), "boots");
    send("#03erase\r");
    EXPECT_EQ(reply(), "!");
    EXPECT_EQ(reply(), ">OK");
    send("@03:10000000214601360121470136007EFE09D2190140\n\r");
    EXPECT_EQ(reply(), "+");
    send("@03:00000001FF\n\r");
    EXPECT_EQ(reply(), "*");
    EXPECT_EQ(port->ops.Close(port), 0);

    // Stopping removes the link from the directory; with the settings file and its folder deleted
    // as well, the last rmdir finds it empty.
    m_service.Stop();
    unlink((std::string(dir) + "/Tarvell/SimPtyTest.conf").c_str());
    rmdir((std::string(dir) + "/Tarvell").c_str());
    rmdir(dir);
    // The directory is gone, so later code in this process must not be pointed at it.
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
