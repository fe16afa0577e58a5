#include "SimCorePort.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Deadline.h"

CSimCorePort* CSimCorePort::s_pCurrent = nullptr;

CSimCorePort::CSimCorePort(const CSimFaults& faults)
{
    m_faults.SetFaults(faults);
    m_pPort = AllocatePort();
    InitPort(m_pPort);
    m_pPort->pDriverData = this;
    static const CommPortOps kOps = {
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
    m_dwLastStep = GetTickCount();
}

CSimCorePort::~CSimCorePort()
{
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
    FreePort(m_pPort);
}

CommPort* CSimCorePort::Open(int, long, int, int, int)
{
    CSimCorePort* self = s_pCurrent;
    if (!self)
        return nullptr;
    ++self->m_nOpens;
    self->m_pPort->nStatus = COMM_SUCCESS;
    return self->m_pPort;
}

std::vector<std::string> CSimCorePort::Written()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

int CSimCorePort::OpWriteBlock(CommPort* port, const char* data, unsigned count)
{
    CSimCorePort* self = Self(port);
    if (self->failWrites || self->bUnplugged) {
        port->dwCount = 0;
        port->nStatus = COMM_GENERAL_ERROR;
        return COMM_GENERAL_ERROR;
    }
    std::string text(data, count);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_written.push_back(text);
    }
    if (!self->strIdentity.empty() && text == "*IDN?\r")
        self->m_strPending += self->strIdentity + "\r\n";
    else if (!self->silent && self->m_faults.Take(text))
        self->m_sim.Parse(text);
    if (self->m_faults.LineClosed())
        self->bUnplugged = true;
    port->dwCount = count;
    port->nStatus = COMM_SUCCESS;
    return COMM_SUCCESS;
}

void CSimCorePort::PowerCycleAfter(uint32_t ms)
{
    m_bPowerPending = true;
    m_dwPowerAt = GetTickCount() + ms;
}

void CSimCorePort::Step()
{
    uint32_t now = GetTickCount();
    if (m_bPowerPending && TickReached(now, m_dwPowerAt)) {
        m_bPowerPending = false;
        m_sim.PowerCycle();
    }
    int steps = 0;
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

int CSimCorePort::OpReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    CSimCorePort* self = Self(port);
    self->Step();
    if (self->bUnplugged)
        self->m_strPending.clear();
    size_t n = std::min<size_t>(capacity, self->m_strPending.size());
    std::memcpy(buffer, self->m_strPending.data(), n);
    self->m_strPending.erase(0, n);
    port->dwCount = static_cast<unsigned>(n);
    return n ? COMM_SUCCESS : COMM_BUFFER_EMPTY;
}

int CSimCorePort::OpZero(CommPort*) { return 0; }

int CSimCorePort::OpTxFree(CommPort*) { return 1024; }

int CSimCorePort::OpRxUsed(CommPort* port) { return static_cast<int>(Self(port)->m_strPending.size()); }

int CSimCorePort::OpSetParameters(CommPort*, long, int, int, int) { return COMM_SUCCESS; }

int CSimCorePort::OpClose(CommPort* port)
{
    ++Self(port)->m_nCloses;
    return COMM_SUCCESS;  // the test owns the port object
}
