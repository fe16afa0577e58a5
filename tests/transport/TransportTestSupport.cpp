/*
 * Gives the transport tests a private home folder, a pseudo-terminal and a scripted port driver.
 * The global environment creates the folder and points the profile and log at it before the first
 * test, and removes it at the end. With CPty a test plays the device on the master end while the
 * real driver opens the slave end by the path stored in the profile. The scripted driver works
 * without a device: its entries take received bytes from g_Script and record writes and settings
 * there. That object is shared by all scripted ports, so a test resets it before opening one.
 */
#include "TransportTestSupport.h"

#include "foundation/LogFile.h"
#include "platform/Profile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Empty until the environment's SetUp has run, so it is of no use to the constructors of global
// objects.
std::string g_strHome;

// Runs after every global object (g_Log among them) is constructed and
// before any test touches the profile or the log.
class CTransportEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char dir[] = "/tmp/vorlane-transport-XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp failed");
        g_strHome = dir;
        // Both variables point below the temporary folder and are set before the profile and log
        // are given their names, so that a run keeps away from the user's own settings.
        setenv("XDG_CONFIG_HOME", (g_strHome + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (g_strHome + "/state").c_str(), 1);
        SetProfileApplication("Tarvell", "TransportTest");
        g_Log.SetDefaultPath(g_strHome + "/state/Transport_Log.txt");
    }
    void TearDown() override
    {
        std::error_code ignored;
        // With an error code passed in, remove_all reports trouble there instead of throwing, so a
        // leftover file does not fail a finished run.
        std::filesystem::remove_all(g_strHome, ignored);
    }
};

::testing::Environment* const g_pEnvironment =
    ::testing::AddGlobalTestEnvironment(new CTransportEnvironment);

}  // namespace

const std::string& TestHome() { return g_strHome; }

CPty::CPty()
{
    char name[256];
    if (openpty(&m_nMaster, &m_nSlave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_strSlave = name;
    // The master must not block: Receive has a deadline to keep, and Send handles a full line
    // itself. The slave stays open here too, so the terminal and its settings last between two
    // opens by the driver.
    fcntl(m_nMaster, F_SETFL, fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
    // Close-on-exec on both ends: a master inherited by another program would keep the line alive
    // after CloseMaster.
    fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    fcntl(m_nSlave, F_SETFD, FD_CLOEXEC);
}

CPty::~CPty()
{
    close(m_nSlave);
    // CloseMaster leaves -1 behind. Closing the old number again could hit an unrelated file that
    // has since been given it.
    if (m_nMaster >= 0)
        close(m_nMaster);
}

void CPty::CloseMaster()
{
    close(m_nMaster);
    m_nMaster = -1;
}

void CPty::PointComAt(int port) const
{
    // Ports count from 0 and the settings from 1, so port 2 is stored under "COM3 Device".
    std::string key = "COM" + std::to_string(port + 1) + " Device";
    Profile().WriteString("Settings", key.c_str(), m_strSlave);
}

void CPty::Send(const std::string& bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped. When
        // the line is full or a signal interrupts, it tries again; any other error throws.
        ssize_t n = write(m_nMaster, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("pty write failed");
    }
}

std::string CPty::Receive(size_t expected, int ms) const
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < expected && std::chrono::steady_clock::now() < end) {
        struct pollfd p = {m_nMaster, POLLIN, 0};
        // Waiting at most 10 ms at a time brings the loop back to its deadline even when nothing
        // arrives. The result can be shorter than expected after a timeout, or longer, since a
        // read takes whatever is there.
        if (poll(&p, 1, 10) <= 0)
            continue;
        char buf[256];
        ssize_t n = read(m_nMaster, buf, sizeof(buf));
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

struct termios CPty::LineSettings() const
{
    struct termios t;
    // If the settings cannot be read, the caller gets zeros and not random stack content.
    std::memset(&t, 0, sizeof(t));
    tcgetattr(m_nSlave, &t);
    return t;
}

std::string ReadArrived(CommPort* port, size_t expected, int ms)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < expected && std::chrono::steady_clock::now() < end) {
        char buf[64];
        // A result of 0 means that dwCount bytes are in the buffer; anything else counts as
        // nothing there yet and is tried again until the time is up.
        if (port->ops.ReadBlock(port, buf, sizeof(buf)) == 0)
            got.append(buf, port->dwCount);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

CScriptedDriver g_Script;

namespace {

// Serves one chunk per call and never joins two, so a test decides where reads are split. With a
// capacity of 64, a chunk of 200 comes out as 64, 64, 64 and 8, and the following chunk needs a
// read of its own.
int ScriptedReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    ++g_Script.readBlockCalls;
    port->dwCount = 0;
    if (g_Script.chunks.empty() || capacity == 0)
        return COMM_BUFFER_EMPTY;
    std::string& chunk = g_Script.chunks.front();
    size_t n = std::min<size_t>(chunk.size(), capacity);
    std::memcpy(buffer, chunk.data(), n);
    port->dwCount = static_cast<unsigned>(n);
    if (n == chunk.size())
        g_Script.chunks.pop_front();
    else
        chunk.erase(0, n);
    return 0;
}

// Accepts everything, whatever status the port holds, so a failure has to be staged by the test in
// nStatus or txUsed.
int ScriptedWriteBlock(CommPort* port, const char* data, unsigned count)
{
    g_Script.written.append(data, count);
    port->dwCount = count;
    return 0;
}

int ScriptedTxUsed(CommPort*) { return g_Script.txUsed; }

int ScriptedSetParameters(CommPort*, long baud, int, int, int)
{
    ++g_Script.setParametersCalls;
    g_Script.lastBaud = baud;
    return 0;
}

// Takes the port out of the list and releases it, so the caller's pointer is dead afterwards.
int ScriptedClose(CommPort* port)
{
    FreePort(port);
    return 0;
}

}  // namespace

CommPort* OpenScriptedPort(int port, long baud, int parity, int dataBits, int stopBits)
{
    g_Script.lastOpenPort = port;
    g_Script.lastOpenBaud = baud;
    g_Script.lastOpenParity = parity;
    g_Script.lastOpenDataBits = dataBits;
    g_Script.lastOpenStopBits = stopBits;
    CommPort* p = AllocatePort();
    InitPort(p);
    p->nPortNumber = port;
    // Only these entries replace the defaults that InitPort put in. The others, such as RxUsed and
    // WriteChar, still answer as not supported, and tests rely on that. Each port has its own
    // table, so a test can exchange an entry without touching this one.
    static const CommPortOps kOps = {
        .Close = ScriptedClose,
        .SetParameters = ScriptedSetParameters,
        .TxUsed = ScriptedTxUsed,
        .WriteBlock = ScriptedWriteBlock,
        .ReadBlock = ScriptedReadBlock,
    };
    SetPortOps(p, kOps);
    return p;
}

// Binary mode leaves CR and LF as they are, which the log checks depend on. A file that cannot be
// opened reads as an empty string.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
