#include "simulator/SimPtyService.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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

    std::string what;
    if (int e = m_pty.Open(what)) {
        Fail(what, e);
        Cleanup();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strSlavePath = m_pty.SlavePath();
        m_strError.clear();
    }

    if (!options.strLinkPath.empty()) {
        std::string why;
        int e = 0;
        if (!CPtyMaster::MakeLink(options.strLinkPath, m_pty.SlavePath(), why, e)) {
            Fail(why, e);
            Cleanup();
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strLinkPath = options.strLinkPath;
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
    m_pWnd->SetStaleVersions(m_pFaults->Faults().bStaleMaster, m_pFaults->Faults().dwStaleChannels);
    m_pWnd->SetUpgradeVersions(options.strUpgradeMaster, options.strUpgradeSlave);
    m_bLineClosed = false;
    m_nPowerRequests = 0;
    m_nPowerDone = 0;
    m_nLineSpeed = 19200;
    m_autoPower = CSimAutoPowerCycle(options.dwAutoQuietMs);
    m_autoPower.Speed(19200, GetTickCount());
    m_bSlaveOpen = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CSimPtyService::Stop()
{
    if (m_thread.joinable()) {
        m_bStop = true;
        m_pty.Wake();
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
    // Only our own link goes: another service may have taken the name.
    if (!link.empty())
        CPtyMaster::RemoveLinkTo(link, slave);
    m_pty.Close();
    m_bSlaveOpen = false;
}

void CSimPtyService::PowerCycle()
{
    ++m_nPowerRequests;
    m_pty.Wake();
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
    bool open = m_pty.SlaveHeld();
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
        long n = m_pty.Write(bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0)
            return;  // the other side went away
        // The other program reads nothing: wait a little, then drop the
        // rest as an overrun line would.
        if (TicksElapsed(GetTickCount(), start, kTickPeriod / 2))
            return;
        m_pty.WaitWritable(RealMs(10));
    }
}

void CSimPtyService::Handle(const std::string& unit, CSimLineSplitter::Kind kind)
{
    if (kind == CSimLineSplitter::LINE_CLEAR)
        return;  // clears the slave's receiver before a frame; no answer
    if (!m_pFaults->Take(unit))
        return;  // muted: what was already read is lost
    switch (kind) {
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
    if (long speed = m_pty.LineSpeed(); speed >= 0) {
        m_nLineSpeed = speed;
        m_autoPower.Speed(speed, now);
    }
    // The operator would now switch the instrument off and on.
    if (m_options.bAutoPowerCycle && open && m_autoPower.Due(now))
        DoPowerCycle();
    m_pFaults->Step();
    m_pWnd->OnTimer(1);
    if (m_pFaults->LineClosed() && !m_bLineClosed) {
        // As a USB adapter pulled out: the terminal goes, whoever holds it
        // gets a hang-up.
        m_pty.CloseLine();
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

        // While nobody holds the slave the master reports a hang-up at once;
        // look again at the next step instead of spinning. A muted
        // instrument reads nothing: the bytes pile up in the terminal.
        int r = m_pty.Wait(std::max(RealMs(wait), 1), m_bSlaveOpen && !m_pFaults->Muted());
        if (r < 0)
            break;
        if (r & CPtyMaster::WAIT_INPUT) {
            long n = m_pty.Read(buffer, sizeof buffer);
            now = GetTickCount();
            if (n > 0) {
                m_splitter.Feed(buffer, static_cast<size_t>(n), now);
                m_autoPower.Activity(now);
            } else if (n < 0) {
                CheckSlaveOpen();  // the last holder closed it
            }
        }
    }
}
