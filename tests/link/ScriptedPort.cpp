/*
 * Plays a serial port from a script held in memory. The constructor binds the static handlers to a
 * CommPort whose pDriverData points back at this object, and the handlers find their script and
 * counters through it. Writes are logged in events and reads take chunks from rx, which the test
 * or a due arrival fills. Time moves only in OpWaitReceive, which pushes the clock on instead of
 * sleeping. Set s_pNext before Open is called.
 */
#include "ScriptedPort.h"

#include "platform/Event.h"

#include <algorithm>
#include <cstring>

CScriptedPort* CScriptedPort::s_pNext = nullptr;

CScriptedPort::CScriptedPort()
{
    m_pPort = AllocatePort();
    InitPort(m_pPort);
    // The handlers cast this back to CScriptedPort, so the object must outlive any use of the
    // port.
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
        .WaitReceive = &OpWaitReceive,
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
    // Without a scripted port the open yields null and records nothing. s_pNext stays set, so
    // repeated opens hand out the same port.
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
    // Scripted failures come before the short-write limit. They are logged as 'F', so Written and
    // Bytes leave them out, and onWrite is not called.
    if (self->nFailWrites > 0) {
        --self->nFailWrites;
        self->events.push_back({'F', GetTickCount(), bytes});
        port->dwCount = 0;
        port->nStatus = COMM_GENERAL_ERROR;
        return COMM_GENERAL_ERROR;
    }
    // With nTakeAtMost 4, a 10-byte write records 4 bytes and sets dwCount to 4; the caller has to
    // send the other 6 again.
    if (self->nTakeAtMost > 0 && count > self->nTakeAtMost) {
        bytes.resize(self->nTakeAtMost);
        port->dwCount = self->nTakeAtMost;
        port->nStatus = COMM_BUFFER_FULL;
        self->events.push_back({'W', GetTickCount(), bytes});
        if (self->onWrite)
            self->onWrite(bytes);
        return COMM_BUFFER_FULL;
    }
    // Failed writes are one-off here; only a short write latches.
    if (port->nStatus != COMM_BUFFER_FULL)
        port->nStatus = COMM_SUCCESS;
    port->dwCount = count;
    self->events.push_back({'W', GetTickCount(), bytes});
    if (self->onWrite)
        self->onWrite(bytes);
    return COMM_SUCCESS;
}

std::string CScriptedPort::Bytes() const
{
    std::string out;
    for (const CPortEvent& e : events)
        if (e.kind == 'W')
            out += e.bytes;
    return out;
}

int CScriptedPort::OpReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    CScriptedPort* self = Self(port);
    port->dwCount = 0;
    if (self->rx.empty())
        return COMM_BUFFER_EMPTY;
    std::string& chunk = self->rx.front();
    // A read never joins chunks: with "ABCDE" queued and capacity 3 it gives "ABC", and the next
    // read gives "DE" even if more chunks follow.
    size_t n = std::min<size_t>(capacity, chunk.size());
    std::memcpy(buffer, chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty())
        self->rx.pop_front();
    port->dwCount = static_cast<unsigned>(n);
    self->reads.push_back({'R', GetTickCount(), std::string(buffer, n)});
    // Called after rx and dwCount are settled, so the hook can queue the next reply.
    if (self->onRead)
        self->onRead();
    return COMM_SUCCESS;
}

int CScriptedPort::OpTxUsed(CommPort* port)
{
    CScriptedPort* self = Self(port);
    // Counts down per check: nTxBusy 2 answers 1, 1, then 0.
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

void CScriptedPort::ArriveAt(uint32_t tick, const std::string& text)
{
    // upper_bound puts equal ticks behind those already queued, keeping call order. The signed
    // difference survives counter wrap: 0x10 sorts after 0xFFFFFFF0, since the difference is
    // +0x20.
    auto at = std::upper_bound(arrivals.begin(), arrivals.end(), tick,
                               [](uint32_t t, const std::pair<uint32_t, std::string>& a) {
                                   return static_cast<int32_t>(t - a.first) < 0;
                               });
    arrivals.insert(at, {tick, text});
}

int CScriptedPort::OpWaitReceive(CommPort* port, CEvent* wake, uint32_t deadline)
{
    CScriptedPort* self = Self(port);
    // Runs before rx is looked at, so a reply queued by the hook ends this same wait.
    if (self->onWait)
        self->onWait();
    if (!self->rx.empty())
        return 1;
    if (wake && wake->TryWait())
        return 0;
    const uint32_t now = GetTickCount();
    // An arrival exactly at the deadline still counts. With now 100, deadline 150 and an arrival
    // at 130, the clock moves 30 ms and the wait returns 1; an overdue arrival is delivered
    // without moving it.
    if (!self->arrivals.empty() && static_cast<int32_t>(deadline - self->arrivals.front().first) >= 0) {
        uint32_t tick = self->arrivals.front().first;
        if (static_cast<int32_t>(tick - now) > 0)
            Clock().OnWaitTimedOut(tick - now);
        self->rx.push_back(self->arrivals.front().second);
        self->arrivals.pop_front();
        return 1;
    }
    // A deadline already past must not reach the unsigned subtraction, which would wrap to a huge
    // step.
    if (static_cast<int32_t>(deadline - now) > 0)
        Clock().OnWaitTimedOut(deadline - now);
    return 0;
}

int CScriptedPort::OpClose(CommPort* port)
{
    ++Self(port)->nCloses;
    return COMM_SUCCESS;  // the test owns the port object
}
