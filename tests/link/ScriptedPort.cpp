#include "ScriptedPort.h"

#include <algorithm>
#include <cstring>

CScriptedPort* CScriptedPort::s_pNext = nullptr;

CScriptedPort::CScriptedPort()
{
    m_pPort = AllocatePort();
    InitPort(m_pPort);
    m_pPort->pDriverData = this;
    static const CommPortOps kOps = {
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

CScriptedPort::~CScriptedPort()
{
    if (m_pPort)
        FreePort(m_pPort);
}

CommPort* CScriptedPort::Open(int, long baud, int, int, int)
{
    CScriptedPort* self = s_pNext;
    if (!self)
        return nullptr;
    ++self->nOpens;
    self->dwOpenTick = GetTickCount();
    self->speeds.push_back(baud);
    return self->m_pPort;
}

std::vector<std::string> CScriptedPort::Written() const
{
    std::vector<std::string> out;
    for (const CPortEvent& e : events)
        if (e.kind == 'W')
            out.push_back(e.bytes);
    return out;
}

int CScriptedPort::OpWriteBlock(CommPort* port, const char* data, unsigned count)
{
    CScriptedPort* self = Self(port);
    std::string bytes(data, count);
    if (self->nFailWrites > 0) {
        --self->nFailWrites;
        self->events.push_back({'F', GetTickCount(), bytes});
        port->dwCount = 0;
        port->nStatus = COMM_GENERAL_ERROR;
        return COMM_GENERAL_ERROR;
    }
    // This driver's failures are one-off, not latched.
    port->nStatus = COMM_SUCCESS;
    port->dwCount = count;
    self->events.push_back({'W', GetTickCount(), bytes});
    if (self->onWrite)
        self->onWrite(bytes);
    return COMM_SUCCESS;
}

int CScriptedPort::OpReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    CScriptedPort* self = Self(port);
    port->dwCount = 0;
    if (self->rx.empty())
        return COMM_BUFFER_EMPTY;
    std::string& chunk = self->rx.front();
    size_t n = std::min<size_t>(capacity, chunk.size());
    std::memcpy(buffer, chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty())
        self->rx.pop_front();
    port->dwCount = static_cast<unsigned>(n);
    return COMM_SUCCESS;
}

int CScriptedPort::OpTxUsed(CommPort* port)
{
    CScriptedPort* self = Self(port);
    if (self->nTxBusy > 0) {
        --self->nTxBusy;
        return 1;
    }
    return 0;
}

int CScriptedPort::OpTxFree(CommPort*) { return 1024; }

int CScriptedPort::OpRxUsed(CommPort* port)
{
    size_t n = 0;
    for (const std::string& chunk : Self(port)->rx)
        n += chunk.size();
    return static_cast<int>(n);
}

int CScriptedPort::OpClearTx(CommPort* port)
{
    Self(port)->events.push_back({'C', GetTickCount(), std::string()});
    return COMM_SUCCESS;
}

int CScriptedPort::OpSetParameters(CommPort* port, long baud, int, int, int)
{
    Self(port)->speeds.push_back(baud);
    return COMM_SUCCESS;
}

int CScriptedPort::OpClose(CommPort* port)
{
    ++Self(port)->nCloses;
    return COMM_SUCCESS;  // the test owns the port object
}
