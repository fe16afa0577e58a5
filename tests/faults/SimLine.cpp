/*
 * Connects a CommPort to an in-process simulator through static driver functions, which find their
 * object again through pDriverData. A write is parsed at once, but replies gather in m_strPending
 * only when a read runs Step, so polling RxUsed alone moves nothing on. A test sets s_pActive
 * before the port is opened.
 */
#include "SimLine.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

CSimLine* CSimLine::s_pActive = nullptr;

CommPort* CSimLine::Open(int, long, int, int, int)
{
    if (!s_pActive)
        return nullptr;
    s_pActive->m_pPort->nStatus = COMM_SUCCESS;
    return s_pActive->m_pPort;
}

CSimLine::CSimLine(const CSimFaults& faults)
{
    m_sim.SetFaults(faults);
    m_pPort = AllocatePort();
    InitPort(m_pPort);
    m_pPort->pDriverData = this;
    m_pPort->ops.WriteBlock = &OpWriteBlock;
    m_pPort->ops.ReadBlock = &OpReadBlock;
    m_pPort->ops.TxUsed = &OpZero;
    m_pPort->ops.ClearTx = &OpZero;
    m_pPort->ops.TxFree = &OpTxFree;
    m_pPort->ops.RxUsed = &OpRxUsed;
    m_pPort->ops.SetParameters = &OpSetParameters;
    m_pPort->ops.Close = &OpZero;
    m_dwLastStep = GetTickCount();
}

CSimLine::~CSimLine()
{
    if (s_pActive == this)
        s_pActive = nullptr;
    FreePort(m_pPort);
}

int CSimLine::OpWriteBlock(CommPort* port, const char* data, unsigned count)
{
    CSimLine* self = Self(port);
    if (self->bUnplugged) {
        port->nStatus = COMM_GENERAL_ERROR;  // the driver's latch, as on a vanished device
        return COMM_GENERAL_ERROR;
    }
    std::string text(data, count);
    self->written.push_back(text);
    self->m_sim.Parse(text);
    // Checked after the parse, so the write that closes the line still succeeds and the next one
    // fails.
    if (self->m_sim.LineClosed())
        self->bUnplugged = true;
    port->dwCount = count;
    return COMM_SUCCESS;
}

void CSimLine::PowerCycleAfter(uint32_t ms)
{
    m_bPowerPending = true;
    m_dwPowerAt = GetTickCount() + ms;
}

void CSimLine::Step()
{
    const uint32_t now = GetTickCount();
    // The signed difference survives the tick counter's wrap: now 5 against 0xFFFFFFF0 gives 21,
    // which is due.
    if (m_bPowerPending && static_cast<int32_t>(now - m_dwPowerAt) >= 0) {
        m_bPowerPending = false;
        m_sim.PowerCycle();
    }
    // Adding 100 instead of taking over now keeps the remainder: 250 ms gives two ticks and
    // carries 50.
    while (now - m_dwLastStep >= 100) {
        m_sim.OnTimer(1);
        m_dwLastStep += 100;
    }
}

int CSimLine::OpReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    CSimLine* self = Self(port);
    self->Step();
    if (self->bUnplugged)
        self->m_strPending.clear();
    const size_t n = std::min<size_t>(capacity, self->m_strPending.size());
    std::memcpy(buffer, self->m_strPending.data(), n);
    self->m_strPending.erase(0, n);
    port->dwCount = static_cast<unsigned>(n);
    return n ? COMM_SUCCESS : COMM_BUFFER_EMPTY;
}

int CSimLine::OpZero(CommPort*) { return 0; }
int CSimLine::OpTxFree(CommPort*) { return 1024; }
int CSimLine::OpRxUsed(CommPort* port) { return static_cast<int>(Self(port)->m_strPending.size()); }
int CSimLine::OpSetParameters(CommPort*, long, int, int, int) { return COMM_SUCCESS; }
