/*
 * Answers the calls of a CommPort from a simulator core held in the same object. The static Op
 * callbacks find that object through pDriverData; written data passes through Write and Receive,
 * then the fault filter, into m_sim, and replies gather in m_strPending until OpReadBlock copies
 * them out. The reply machine advances in Step, which reads call, or in Tick, which the test
 * calls. Open hands out the port of s_pCurrent, so a test must set that pointer first; the
 * destructor clears it again.
 */
#include "SimCorePort.h"

#include <algorithm>
#include <cstring>

#include "foundation/IniFile2.h"
#include "foundation/MemFile2.h"
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Format.h"
#include "platform/Resources.h"

CSimCorePort* CSimCorePort::s_pCurrent = nullptr;

CSimCorePort::CSimCorePort(const Options& options)
    : m_bCutLines(options.bCutLines), m_bSteppedByTest(options.bSteppedByTest)
{
    m_faults.SetFaults(options.faults);
    m_sim.SetStaleVersions(options.faults.bStaleMaster, options.faults.dwStaleChannels);
    UpgradeToCarried();
    m_pPort = AllocatePort();
    InitPort(m_pPort);
    // Self() casts this pointer back, so it must be set before a callback can run.
    m_pPort->pDriverData = this;
    // One table serves every object of the class. A write is finished when the call returns, so
    // nothing is ever queued for sending and OpZero can answer both TxUsed and ClearTx.
    static const CommPortOps kOps = {
        .WriteChar = &OpWriteChar,
        .Close = &OpClose,
        .SetParameters = &OpSetParameters,
        .TxFree = &OpTxFree,
        .TxUsed = &OpZero,
        .RxUsed = &OpRxUsed,
        .ClearTx = &OpZero,
        .WriteBlock = &OpWriteBlock,
        .ReadBlock = &OpReadBlock,
    };
    SetPortOps(m_pPort, kOps);
    // Step measures from here; left at 0, the first read would take the whole clock value as time
    // to catch up on.
    m_dwLastStep = GetTickCount();
}

CSimCorePort::~CSimCorePort()
{
    // An object that is no longer current must not unhook the one that replaced it.
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
    FreePort(m_pPort);
}

void CSimCorePort::UpgradeToCarried()
{
    if (!bUpgradeToCarried)
        return;
    // Without the resource the simulator keeps the upgrade versions it already has.
    const CResource* res = FindResource("INI", "FLASH");
    if (!res)
        return;
    CMemFile2 file;
    file.Attach(res->data, res->size);
    CIniFile2 table;
    table.ReadFile(file);
    // The versions travel as text with two decimals, so a table value of 2 arrives as "2.00".
    m_sim.SetUpgradeVersions(Format("%.2f", table.GetValueF("KOLV", "KolvVersionNumber", 0)),
                             Format("%.2f", table.GetValueF("VUSK", "VuskVersionNumber", 0)));
}

CommPort* CSimCorePort::Open(int, long baud, int, int, int)
{
    CSimCorePort* self = s_pCurrent;
    if (!self)
        return nullptr;
    ++self->m_nOpens;
    self->UpgradeToCarried();  // the test may have chosen its firmware set since
    self->speeds.push_back(baud);
    // Clears the error a failed write left in the status. m_bLineGone stays as it is, so a line
    // the instrument closed remains closed after a new open.
    self->m_pPort->nStatus = COMM_SUCCESS;
    return self->m_pPort;
}

std::vector<std::string> CSimCorePort::Written()
{
    // The copy is made under the lock because Write may append from another thread while the test
    // looks.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

std::vector<std::string> CSimCorePort::CommandsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& c : m_commands)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

void CSimCorePort::WriteReply(const std::string& line)
{
    if (!bUnplugged)
        m_strPending += line + "\r\n";
}

void CSimCorePort::WriteBytes(const std::string& bytes)
{
    if (!bUnplugged)
        m_strPending += bytes;
}

int CSimCorePort::Write(const char* data, unsigned count)
{
    // A failed write leaves no trace: it is neither recorded in m_written nor passed to the
    // simulator.
    if (failWrites || m_bLineGone) {
        m_pPort->dwCount = 0;
        m_pPort->nStatus = COMM_GENERAL_ERROR;
        return COMM_GENERAL_ERROR;
    }
    m_pPort->dwCount = count;
    m_pPort->nStatus = COMM_SUCCESS;
    if (bUnplugged)
        return COMM_SUCCESS;  // into the void
    std::string text(data, count);
    {
        // The lock covers only the append, so the simulator parses the command without holding it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_written.push_back(text);
    }
    if (m_bCutLines) {
        // Feed takes the time as well, because a unit may end by quiet time alone. Such a unit is
        // not ready in the Deliver below and goes out in a later one, from Step or Tick.
        m_splitter.Feed(data, count, GetTickCount());
        Deliver();
    } else {
        m_commands.push_back(text);
        Receive(text);
    }
    return COMM_SUCCESS;
}

void CSimCorePort::Receive(const std::string& text)
{
    // The replacement identity is answered ahead of both the silent flag and the fault filter, so
    // neither can suppress it.
    if (!strIdentity.empty() && text == "*IDN?\r")
        m_strPending += strIdentity + "\r\n";
    else if (!silent && m_faults.Take(text))
        m_sim.Parse(text);
    // Asked after every command, since taking one may be what makes the filter close the line.
    if (m_faults.LineClosed())
        m_bLineGone = true;
}

// Hands the complete units to the instrument, as its receiver would.
void CSimCorePort::Deliver()
{
    if (!m_bCutLines)
        return;
    std::string unit;
    CSimLineSplitter::Kind kind;
    while (m_splitter.Next(unit, kind, GetTickCount())) {
        m_commands.push_back(unit);
        switch (kind) {
        // A line clear is listed in m_commands but never reaches the simulator.
        case CSimLineSplitter::LINE_CLEAR:
            break;
        case CSimLineSplitter::BOOT_FRAME:
            // A slave boot frame is handed on as a text command; other boot frames go on
            // unchanged.
            Receive(CSimLineSplitter::IsSlaveBootFrame(unit) ? std::string("slaveboots\r") : unit);
            break;
        default:
            Receive(unit);
            break;
        }
    }
}

void CSimCorePort::PowerCycleAfter(uint32_t ms)
{
    // There is one pending slot, so a second call moves the power cycle instead of adding another.
    m_bPowerPending = true;
    m_dwPowerAt = GetTickCount() + ms;
}

void CSimCorePort::Tick()
{
    Deliver();
    if (m_bPowerPending && TickReached(GetTickCount(), m_dwPowerAt)) {
        m_bPowerPending = false;
        m_sim.PowerCycle();
    }
    if (!silent) {
        m_faults.Step();
        m_sim.OnTimer();
    }
}

void CSimCorePort::Step()
{
    if (m_bSteppedByTest)
        return;
    Deliver();
    uint32_t now = GetTickCount();
    if (m_bPowerPending && TickReached(now, m_dwPowerAt)) {
        m_bPowerPending = false;
        m_sim.PowerCycle();
    }
    int steps = 0;
    // Each full 100 ms is one step and the rest carries over: 250 ms gives two steps and leaves 50
    // ms for the next read. After 6000 ms the loop stops at 50 steps, and the remaining 1000 ms
    // are dropped below. The unsigned difference stays right when the tick count wraps.
    while (now - m_dwLastStep >= 100 && steps < 50) {
        if (!silent) {
            m_faults.Step();
            m_sim.OnTimer();
        }
        m_dwLastStep += 100;
        ++steps;
    }
    if (now - m_dwLastStep >= 100)
        m_dwLastStep = now;  // far behind: the instrument does not catch up
}

int CSimCorePort::OpWriteBlock(CommPort* port, const char* data, unsigned count) { return Self(port)->Write(data, count); }

int CSimCorePort::OpWriteChar(CommPort* port, int byte)
{
    const char c = static_cast<char>(byte);
    return Self(port)->Write(&c, 1);
}

int CSimCorePort::OpReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    CSimCorePort* self = Self(port);
    self->Step();
    // Replies not yet read are lost with the line, including those the Step above has just
    // produced.
    if (self->m_bLineGone)
        self->m_strPending.clear();
    size_t n = std::min<size_t>(capacity, self->m_strPending.size());
    std::memcpy(buffer, self->m_strPending.data(), n);
    self->m_strPending.erase(0, n);
    port->dwCount = static_cast<unsigned>(n);
    return n ? COMM_SUCCESS : COMM_BUFFER_EMPTY;
}

int CSimCorePort::OpZero(CommPort*) { return 0; }

int CSimCorePort::OpTxFree(CommPort*) { return 1024; }

// Counts without stepping, so polling this alone brings no new reply.
int CSimCorePort::OpRxUsed(CommPort* port) { return static_cast<int>(Self(port)->m_strPending.size()); }

int CSimCorePort::OpSetParameters(CommPort* port, long baud, int, int, int)
{
    Self(port)->speeds.push_back(baud);
    return COMM_SUCCESS;
}

int CSimCorePort::OpClose(CommPort* port)
{
    ++Self(port)->m_nCloses;
    return COMM_SUCCESS;  // the test owns the port object
}
