/*
 * Backs a CommPort with memory instead of a device: the static Op functions form its driver table
 * and find their object through pDriverData. Written bytes pass through the splitter to the
 * simulated instrument, and its replies collect in m_strRx until a block read takes them. Feed
 * hands on the units that are complete at once; Tick picks up those that only elapsed time
 * completes, and drives the instrument's timer. s_pActive must be set before Open can succeed.
 */
#include "SimLinePort.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"

#include <algorithm>
#include <cstring>

CSimLinePort* CSimLinePort::s_pActive = nullptr;

CSimLinePort::CSimLinePort() : m_sim(this)
{
    m_pPort = AllocatePort();
    InitPort(m_pPort);
    m_pPort->pDriverData = this;
    static const CommPortOps kOps = {
        .WriteChar = &OpWriteChar,
        .Close = &OpClose,
        .SetParameters = &OpSetParameters,
        .TxFree = &OpTxFree,
        .TxUsed = &OpTxUsed,
        .RxUsed = &OpRxUsed,
        .ClearTx = &OpClearTx,
        .WriteBlock = &OpWriteBlock,
        .ReadBlock = &OpReadBlock,
    };
    SetPortOps(m_pPort, kOps);
}

CSimLinePort::~CSimLinePort()
{
    if (s_pActive == this)
        s_pActive = nullptr;
    FreePort(m_pPort);
}

CommPort* CSimLinePort::Open(int, long baud, int, int, int)
{
    // The port number and line format are ignored: each open returns the active line's one port,
    // and without an active line it fails with null.
    if (!s_pActive)
        return nullptr;
    s_pActive->speeds.push_back(baud);
    s_pActive->m_pPort->nStatus = COMM_SUCCESS;
    return s_pActive->m_pPort;
}

void CSimLinePort::WriteReply(const std::string& line)
{
    if (!bUnplugged)
        m_strRx += line + "\r\n";
}

void CSimLinePort::Feed(const char* data, size_t size)
{
    if (bUnplugged)
        return;
    m_splitter.Feed(data, size, GetTickCount());
    Deliver();
}

// Hands the complete units to the instrument, as its receiver would.
void CSimLinePort::Deliver()
{
    std::string unit;
    CSimLineSplitter::Kind kind;
    while (m_splitter.Next(unit, kind, GetTickCount())) {
        m_commands.push_back(unit);
        switch (kind) {
        // A line clear is recorded in m_commands above but never reaches the parser.
        case CSimLineSplitter::LINE_CLEAR:
            break;
        case CSimLineSplitter::BOOT_FRAME:
            m_sim.Parse(CSimLineSplitter::IsSlaveBootFrame(unit) ? std::string("slaveboots\r") : unit);
            break;
        default:
            m_sim.Parse(unit);
            break;
        }
    }
}

void CSimLinePort::Tick()
{
    // Due commands go first, so the instrument gets them before a power cycle or timer step of the
    // same tick.
    Deliver();
    if (m_bPowerPending && TickReached(GetTickCount(), m_dwPowerAt)) {
        m_bPowerPending = false;
        m_sim.PowerCycle();
    }
    m_sim.OnTimer(1);
}

void CSimLinePort::PowerCycleAfter(uint32_t ms)
{
    m_bPowerPending = true;
    m_dwPowerAt = GetTickCount() + ms;
}

std::vector<std::string> CSimLinePort::CommandsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& c : m_commands)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

int CSimLinePort::OpWriteBlock(CommPort* port, const char* data, unsigned count)
{
    Self(port)->Feed(data, count);
    // The full count is reported even when unplugged, so the writer sees a pulled cable as silence
    // and not as a write error.
    port->dwCount = count;
    return COMM_SUCCESS;
}

int CSimLinePort::OpWriteChar(CommPort* port, int byte)
{
    char c = static_cast<char>(byte);
    Self(port)->Feed(&c, 1);
    return COMM_SUCCESS;
}

int CSimLinePort::OpReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    CSimLinePort* self = Self(port);
    // Never waits: with 5 bytes held and room for 3, it returns 3 and keeps 2 for the next read.
    size_t n = std::min<size_t>(capacity, self->m_strRx.size());
    std::memcpy(buffer, self->m_strRx.data(), n);
    self->m_strRx.erase(0, n);
    port->dwCount = static_cast<unsigned>(n);
    return n ? COMM_SUCCESS : COMM_BUFFER_EMPTY;
}

int CSimLinePort::OpRxUsed(CommPort* port) { return static_cast<int>(Self(port)->m_strRx.size()); }
int CSimLinePort::OpTxUsed(CommPort*) { return 0; }
int CSimLinePort::OpTxFree(CommPort*) { return 1024; }
int CSimLinePort::OpClearTx(CommPort*) { return COMM_SUCCESS; }

int CSimLinePort::OpSetParameters(CommPort* port, long baud, int, int, int)
{
    Self(port)->speeds.push_back(baud);
    return COMM_SUCCESS;
}

int CSimLinePort::OpClose(CommPort*) { return COMM_SUCCESS; }  // the test owns the port
