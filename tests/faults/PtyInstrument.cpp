#include "PtyInstrument.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPromptQuiet = std::chrono::milliseconds(300);  // at 115200 baud before the boot prompt

speed_t LineSpeed(int fd)
{
    struct termios t;
    return tcgetattr(fd, &t) == 0 ? cfgetospeed(&t) : B0;
}

}  // namespace

bool CPtyInstrument::Start(const SOptions& options)
{
    m_options = options;
    m_strMaster = options.strMasterBefore;
    char name[128] = {};
    if (openpty(&m_hMaster, &m_hSlave, name, nullptr, nullptr) != 0)
        return false;
    m_strSlavePath = name;
    struct termios t;
    tcgetattr(m_hSlave, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B19200);
    tcsetattr(m_hSlave, TCSANOW, &t);
    fcntl(m_hMaster, F_SETFL, fcntl(m_hMaster, F_GETFL) | O_NONBLOCK);
    m_bStop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CPtyInstrument::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_hSlave >= 0)
        close(m_hSlave);
    if (m_hMaster >= 0)
        close(m_hMaster);
    m_hSlave = m_hMaster = -1;
}

void CPtyInstrument::Reply(const std::string& line)
{
    const std::string bytes = line + "\r\n";
    size_t done = 0;
    while (done < bytes.size() && !m_bStop) {
        const ssize_t n = write(m_hMaster, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CPtyInstrument::Loop()
{
    std::string pending;
    bool fast = false, prompted = false;
    Clock::time_point quietSince = Clock::now();
    while (!m_bStop) {
        struct pollfd p = {m_hMaster, POLLIN, 0};
        poll(&p, 1, 20);
        char buffer[4096];
        const ssize_t n = read(m_hMaster, buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, static_cast<size_t>(n));
            quietSince = Clock::now();
            Take(pending);
        }
        // The operator's power cycle: the boot loader prompts once the
        // wizard listens at 115200 baud.
        const bool nowFast = LineSpeed(m_hSlave) == B115200;
        if (nowFast != fast) {
            fast = nowFast;
            prompted = false;
            quietSince = Clock::now();
        }
        if (fast && !prompted && Clock::now() - quietSince > kPromptQuiet) {
            prompted = true;
            m_bImage = false;
            Reply(">");
        }
    }
}

// Cuts what came in into the units the instrument's receiver knows: the
// break-in SOH ETX SOH, a lone ETX, a frame SOH ... ETX, and lines ending in
// CR (a slave record's LF before its CR is part of that line).
void CPtyInstrument::Take(std::string& pending)
{
    for (;;) {
        if (pending.compare(0, 3, "\x01\x03\x01") == 0) {
            pending.erase(0, 3);
            Reply("em>");
            continue;
        }
        if (!pending.empty() && pending[0] == '\x03') {
            pending.erase(0, 1);
            continue;
        }
        if (!pending.empty() && pending[0] == '\x01') {
            if (pending.size() < 3)
                return;  // the break-in may still come
            const size_t etx = pending.find('\x03', 1);
            if (etx == std::string::npos)
                return;
            pending.erase(0, etx + 1);  // a slave boot frame: nothing is awaited
            continue;
        }
        const size_t cr = pending.find('\r');
        if (cr == std::string::npos)
            return;
        std::string line = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        while (!line.empty() && line[0] == '\n')
            line.erase(0, 1);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty())
            Line(line);
    }
}

void CPtyInstrument::Line(std::string line)
{
    if (m_bImage && line.size() >= 2 && line[0] == 'S') {
        if (line[1] >= '1' && line[1] <= '3')
            ++m_nMasterRecords;
        if (line[1] >= '7' && line[1] <= '9') {
            // The end record: the monitor says nothing and boots what it took.
            m_bImage = false;
            m_bBooted = true;
            if (!m_options.strMasterAfter.empty())
                m_strMaster = m_options.strMasterAfter;
        }
        return;
    }
    if (line.compare(0, 5, "*IDN?") == 0) {
        Reply("KELDMORE, " + m_options.strModel + ", 123123123, " + m_strMaster + "-" + m_options.strSlaveBefore);
    } else if (line.compare(0, 3, "fla") == 0) {
        m_bImage = true;
        Reply("Begin Down load now.... (Any char but S to stop )");
    } else if (line.find(":UPGRADE") != std::string::npos) {
        Reply("$");
    } else if (line.find("vers") != std::string::npos) {
        Reply("PN:7049915-03 VER:1.00");
    } else if (line.find("erase") != std::string::npos) {
        Reply("!");
    } else if (line[0] == '@') {
        if (line.find(":00000001FF") != std::string::npos) {
            Reply("*");
        } else {
            ++m_nSlaveRecords;
            Reply("+");
        }
    }
    // Anything else is not what the protocol awaits: no answer.
}
