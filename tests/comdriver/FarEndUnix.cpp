/*
 * Plays the instrument's end of COM1 on a pseudo-terminal. The tests write and read the master,
 * while the driver opens the slave, whose path the constructor stores in the profile as COM1's
 * device. A scratch profile, set up before the first test runs, keeps that setting out of the
 * user's own. The slave is also held open here, to preset its flow control and read its modem
 * lines. After a hang-up the object has no line left, and a new one must be made.
 */
#include "FarEnd.h"

#include "platform/Format.h"
#include "platform/Profile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

struct CFarEnd::CState {
    int master = -1;
    int slave = -1;  // held, so the line hangs up only when asked to
    std::string path;
    std::string modemControl;  // the double's control file, while it gives lines
};

namespace {

// A private profile for the run: "COM1 Device" is written there.
class CScratchProfile : public ::testing::Environment {
public:
    void SetUp() override
    {
        char dir[] = "/tmp/vorlane-comdriver-XXXXXX";
        // Without the folder m_strHome stays empty, which tells TearDown that there is nothing to
        // remove.
        if (!mkdtemp(dir))
            return;
        m_strHome = dir;
        setenv("XDG_CONFIG_HOME", (m_strHome + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_strHome + "/state").c_str(), 1);
        SetProfileApplication("Tarvell", "ComDriverTest");
    }
    void TearDown() override
    {
        // With an error code given, a failed removal doesn't throw and so can't upset the finished
        // run.
        std::error_code ignored;
        if (!m_strHome.empty())
            std::filesystem::remove_all(m_strHome, ignored);
    }

private:
    std::string m_strHome;
};
::testing::Environment* const g_pScratch = ::testing::AddGlobalTestEnvironment(new CScratchProfile);

long BaudOf(speed_t code)
{
    switch (code) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    // Any other speed reads as 0, so a comparison with the expected baud fails visibly.
    default: return 0;
    }
}

}  // namespace

CFarEnd::CFarEnd() : m_p(new CState)
{
    char name[256];
    if (openpty(&m_p->master, &m_p->slave, name, nullptr, nullptr) < 0)
        return;
    // Non-blocking, so that a read with nothing waiting returns at once and Receive keeps to its
    // deadline.
    fcntl(m_p->master, F_SETFL, fcntl(m_p->master, F_GETFL) | O_NONBLOCK);
    m_p->path = name;
    Profile().WriteString("Settings", "COM1 Device", m_p->path);
}

CFarEnd::~CFarEnd()
{
    // Must come before the delete, since it removes the control file named in the state.
    GiveModemLines(false);
    if (m_p->master >= 0)
        close(m_p->master);
    if (m_p->slave >= 0)
        close(m_p->slave);
    delete m_p;
}

bool CFarEnd::Ready(std::string& why) const
{
    why = m_p->master < 0 ? "no pseudo-terminal" : "";
    return m_p->master >= 0;
}

void CFarEnd::Send(const std::string& bytes)
{
    if (write(m_p->master, bytes.data(), bytes.size()) < 0)
        return;
}

std::string CFarEnd::Receive(size_t expected, int ms)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < expected && std::chrono::steady_clock::now() < end) {
        struct pollfd p = {m_p->master, POLLIN, 0};
        // Waits in slices of 10 ms, so the deadline is looked at again even on a quiet line.
        if (poll(&p, 1, 10) > 0) {
            char buffer[256];
            ssize_t n = read(m_p->master, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
        }
    }
    return got;
}

bool CFarEnd::Settings(CLineSettings& out)
{
    struct termios t;
    // On Linux the master's descriptor reports the slave's settings, so this shows what the driver
    // set on its own end.
    if (tcgetattr(m_p->master, &t) < 0)
        return false;
    out.nBaud = BaudOf(cfgetospeed(&t));
    out.nDataBits = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : 6;
    out.cParity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    out.nStopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    out.bXonXoff = (t.c_iflag & IXON) ? 1 : 0;
    out.bRtsCts = (t.c_cflag & CRTSCTS) ? 1 : 0;
    return true;
}

bool CFarEnd::SetXonXoff(bool on)
{
    struct termios t;
    if (tcgetattr(m_p->slave, &t) < 0)
        return false;
    if (on)
        t.c_iflag |= IXON | IXOFF;
    else
        t.c_iflag &= ~(IXON | IXOFF);
    return tcsetattr(m_p->slave, TCSANOW, &t) == 0;
}

bool CFarEnd::HangUp()
{
    close(m_p->master);
    // Marks the line as gone: the destructor won't close the descriptor a second time, and Ready
    // now returns false.
    m_p->master = -1;
    return true;
}

bool CFarEnd::GiveModemLines(bool on)
{
    // An earlier control file goes first, so repeated calls leave at most one behind.
    if (!m_p->modemControl.empty()) {
        unlink(m_p->modemControl.c_str());
        m_p->modemControl.clear();
    }
    if (!on)
        return true;
    char control[] = "/tmp/vorlane-modem-lines-XXXXXX";
    int fd = mkstemp(control);
    if (fd < 0)
        return false;
    std::string text = m_p->path + "\n";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // Remembered even when the write fell short, so the next call or the destructor still removes
    // the file.
    m_p->modemControl = control;
    setenv("VORLANE_TEST_MODEM_LINES", control, 1);
    return written;
}

bool CFarEnd::OutputLines(bool& dtr, bool& rts)
{
    int bits = 0;
    if (m_p->slave < 0 || ioctl(m_p->slave, TIOCMGET, &bits) < 0)
        return false;
    dtr = (bits & TIOCM_DTR) != 0;
    rts = (bits & TIOCM_RTS) != 0;
    return true;
}

bool CFarEnd::DriverKeepsXonXoff() { return false; }
