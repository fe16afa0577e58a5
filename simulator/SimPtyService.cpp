#include "simulator/SimPtyService.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

long BaudOf(speed_t s)
{
    static const struct {
        speed_t code;
        long baud;
    } table[] = {
        {B300, 300},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
        {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& row : table)
        if (row.code == s)
            return row.baud;
    return 0;
}

// poll() time-out in real milliseconds for a wait of `ms` clock milliseconds.
int RealMs(uint32_t ms)
{
    const double real = std::chrono::duration<double, std::milli>(Clock().RealDuration(ms)).count();
    return static_cast<int>(std::ceil(real));
}

}  // namespace

class CSimPtyService::CPtySink : public ISimLineSink {
public:
    explicit CPtySink(CSimPtyService& owner) : m_owner(owner) {}
    void WriteReply(const std::string& line) override { m_owner.WriteBytes(line + "\r\n"); }
    void WriteBytes(const std::string& bytes) override { m_owner.WriteBytes(bytes); }

private:
    CSimPtyService& m_owner;
};

CSimPtyService::CSimPtyService() = default;

CSimPtyService::~CSimPtyService() { Stop(); }

std::string CSimPtyService::SlavePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strSlavePath;
}

std::string CSimPtyService::LinkPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLinkPath;
}

std::string CSimPtyService::LastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strError;
}

void CSimPtyService::Fail(const std::string& what, int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strError = error ? what + ": " + std::strerror(error) : what;
}

bool CSimPtyService::GetSnapshot(SSimSnapshot& out) const
{
    if (!m_pWnd)
        return false;
    out = m_pWnd->GetSnapshot();
    return true;
}

bool CSimPtyService::Start(const SOptions& options)
{
    if (IsRunning())
        return true;
    m_options = options;
    m_bStop = false;

    // Raw from the start: a cooked, echoing line would send our replies
    // straight back to us before the other program sets it up.
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    raw.c_cflag |= CREAD | CLOCAL;
    cfsetispeed(&raw, B19200);
    cfsetospeed(&raw, B19200);
    int slave = -1;
    char name[256] = {0};
    if (openpty(&m_hMaster, &slave, name, &raw, nullptr) < 0) {
        Fail("Cannot open a pseudo-terminal", errno);
        m_hMaster = -1;
        return false;
    }
    // Only the program on the other side holds the slave: while nobody does,
    // the line is unattended.
    close(slave);
    fcntl(m_hMaster, F_SETFL, fcntl(m_hMaster, F_GETFL) | O_NONBLOCK);
    fcntl(m_hMaster, F_SETFD, FD_CLOEXEC);
    if (pipe2(m_hWake, O_NONBLOCK | O_CLOEXEC) < 0) {
        Fail("Cannot create the wake-up pipe", errno);
        m_hWake[0] = m_hWake[1] = -1;
        Cleanup();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strSlavePath = name;
        m_strError.clear();
    }

    if (!options.strLinkPath.empty()) {
        const std::string& link = options.strLinkPath;
        struct stat st;
        if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            Fail(link + " exists and is not a symbolic link; it is left alone", 0);
            Cleanup();
            return false;
        }
        // Replace an older link in one step, so a reader never finds none.
        std::string temp = link + ".new" + std::to_string(getpid());
        unlink(temp.c_str());
        if (symlink(name, temp.c_str()) < 0 || rename(temp.c_str(), link.c_str()) < 0) {
            int e = errno;
            unlink(temp.c_str());
            Fail("Cannot create the link " + link, e);
            Cleanup();
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strLinkPath = link;
    }

    m_splitter = CSimLineSplitter(options.dwUnitQuietMs);
    m_pSink = std::make_unique<CPtySink>(*this);
    m_pFaults = std::make_unique<CSimFaultFilter>(m_pSink.get());
    m_pWnd = std::make_unique<CSimQylWnd>(m_pFaults.get());
    std::string why = m_pFaults->FaultError();
    if (!options.strFaults.empty()) {
        CSimFaults faults;
        why.clear();
        if (faults.Parse(options.strFaults, why))
            m_pFaults->SetFaults(faults);
    }
    if (!why.empty()) {
        Fail(why, 0);
        m_pWnd.reset();
        m_pFaults.reset();
        m_pSink.reset();
        Cleanup();
        return false;
    }
    m_bLineClosed = false;
    m_nPowerRequests = 0;
    m_nPowerDone = 0;
    m_nLastSpeed = 19200;
    m_nLineSpeed = 19200;
    m_bArmed = false;
    m_bSlaveOpen = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CSimPtyService::Stop()
{
    if (m_thread.joinable()) {
        m_bStop = true;
        if (m_hWake[1] >= 0) {
            char c = 's';
            (void)!write(m_hWake[1], &c, 1);
        }
        m_thread.join();
    }
    Cleanup();
}

void CSimPtyService::Cleanup()
{
    std::string link, slave;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        link.swap(m_strLinkPath);
        slave = m_strSlavePath;
        m_strSlavePath.clear();
    }
    if (!link.empty()) {
        // Only our own link goes: another service may have taken the name.
        char target[256];
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slave)
            unlink(link.c_str());
    }
    for (int* fd : {&m_hMaster, &m_hWake[0], &m_hWake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    m_bSlaveOpen = false;
}

void CSimPtyService::PowerCycle()
{
    ++m_nPowerRequests;
    if (m_hWake[1] >= 0) {
        char c = 'p';
        (void)!write(m_hWake[1], &c, 1);
    }
}

void CSimPtyService::DoPowerCycle()
{
    m_splitter.Clear();
    m_pWnd->PowerCycle();
    ++m_nPowerCycles;
}

bool CSimPtyService::CheckSlaveOpen()
{
    // The master reports a hang-up for as long as no program has the slave open.
    struct pollfd p = {m_hMaster, POLLIN, 0};
    int r = poll(&p, 1, 0);
    bool open = !(r > 0 && (p.revents & POLLHUP));
    if (!open && m_bSlaveOpen)
        m_splitter.Clear();  // a command cut off by the close is never finished
    m_bSlaveOpen = open;
    return open;
}

void CSimPtyService::WriteBytes(const std::string& bytes)
{
    if (!m_bSlaveOpen)
        return;
    size_t done = 0;
    const uint32_t start = GetTickCount();
    while (done < bytes.size()) {
        ssize_t n = write(m_hMaster, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return;  // the other side went away
        // The other program reads nothing: wait a little, then drop the
        // rest as an overrun line would.
        if (TicksElapsed(GetTickCount(), start, kTickPeriod / 2))
            return;
        struct pollfd p = {m_hMaster, POLLOUT, 0};
        poll(&p, 1, RealMs(10));
    }
}

void CSimPtyService::Handle(const std::string& unit, CSimLineSplitter::Kind kind)
{
    if (!m_pFaults->Take(unit))
        return;  // muted: what was already read is lost
    switch (kind) {
    case CSimLineSplitter::LINE_CLEAR:
        break;  // clears the slave's receiver before a frame; no answer
    case CSimLineSplitter::BOOT_FRAME:
        // The framed slave boot command is what "slaveboots" stands for on
        // the mailbox; other frames are unknown commands.
        m_pWnd->Parse(CSimLineSplitter::IsSlaveBootFrame(unit) ? std::string("slaveboots\r") : unit);
        break;
    default:
        m_pWnd->Parse(unit);
        break;
    }
}

void CSimPtyService::Tick(uint32_t now)
{
    const bool open = CheckSlaveOpen();
    struct termios t;
    if (tcgetattr(m_hMaster, &t) == 0) {
        long speed = BaudOf(cfgetospeed(&t));
        m_nLineSpeed = speed;
        if (speed != m_nLastSpeed) {
            m_bArmed = speed == 115200;
            m_dwLastActivity = now;
            m_nLastSpeed = speed;
        }
    }
    if (m_options.bAutoPowerCycle && m_bArmed && open &&
        TicksElapsed(now, m_dwLastActivity, m_options.dwAutoQuietMs)) {
        // The operator would now switch the instrument off and on.
        m_bArmed = false;
        DoPowerCycle();
    }
    m_pFaults->Step();
    m_pWnd->OnTimer(1);
    if (m_pFaults->LineClosed() && !m_bLineClosed) {
        // As a USB adapter pulled out: the terminal goes, whoever holds it
        // gets a hang-up.
        close(m_hMaster);
        m_hMaster = -1;
        m_bSlaveOpen = false;
        m_bLineClosed = true;
        if (m_options.onLineClosed)
            m_options.onLineClosed();
    }
}

void CSimPtyService::Loop()
{
    uint32_t nextTick = GetTickCount() + kTickPeriod;
    CheckSlaveOpen();
    char buffer[4096];
    while (!m_bStop && !m_bLineClosed) {
        uint32_t now = GetTickCount();
        if (m_nPowerRequests.load() != m_nPowerDone) {
            m_nPowerDone = m_nPowerRequests.load();
            DoPowerCycle();
        }
        std::string unit;
        CSimLineSplitter::Kind kind;
        while (m_splitter.Next(unit, kind, now))
            Handle(unit, kind);

        int32_t left = static_cast<int32_t>(nextTick - now);
        if (left <= 0) {
            Tick(now);
            nextTick += kTickPeriod;
            if (static_cast<int32_t>(nextTick - now) <= 0)
                nextTick = now + kTickPeriod;
            continue;
        }
        int32_t due = m_splitter.MsUntilDue(now);
        uint32_t wait = static_cast<uint32_t>(due >= 0 && due < left ? due : left);

        struct pollfd fds[2] = {{m_hWake[0], POLLIN, 0}, {m_hMaster, POLLIN, 0}};
        // While nobody holds the slave the master reports a hang-up at once;
        // look again at the next step instead of spinning. A muted
        // instrument reads nothing: the bytes pile up in the terminal.
        const nfds_t count = m_bSlaveOpen && !m_pFaults->Muted() ? 2 : 1;
        int r = poll(fds, count, std::max(RealMs(wait), 1));
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(m_hWake[0], drain, sizeof drain) > 0) {
            }
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = read(m_hMaster, buffer, sizeof buffer);
            now = GetTickCount();
            if (n > 0) {
                m_splitter.Feed(buffer, static_cast<size_t>(n), now);
                m_dwLastActivity = now;
            } else if (n < 0 && errno == EIO) {
                CheckSlaveOpen();  // the last holder closed it
            } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                CheckSlaveOpen();
            }
        }
    }
}
