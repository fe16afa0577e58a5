/*
 * Gives port objects their life cycle and a complete table of operations, so callers can use an
 * entry without checking it for null. AllocatePort and InitPort make a port and put it at the
 * front of a mutex-guarded list; SetPortOps then lays a driver's entries over the defaults. The
 * default Close unlinks and frees the port, and CloseAllPorts closes those still listed at exit.
 * The helpers at the end work through the table alone, judging by return values, nStatus and
 * dwCount.
 */
#include "transport/CommPort.h"

#include "platform/Event.h"
#include "transport/ComPort.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

PortOpenFn g_pfnOpenPort = &OpenComPort;

// A replacement must return memory that std::free accepts, because FreePort releases ports that
// way.
void* (*g_pfnCommAllocate)(size_t count, size_t size) = &std::calloc;

namespace {

// Constant-initialised, so it outlives the exit handler that still uses it.
std::mutex g_portListMutex;
CommPort* g_pPortList = nullptr;
bool g_bExitHandlerRegistered = false;

// Shared by every caller that ran out of memory; never in the list and never
// freed, so its default Close is harmless.
CommPort g_OutOfMemoryPort;

// The code goes into the latch as well as the result, so a caller that looks at nStatus alone also
// sees the refusal.
int NotSupported(CommPort* port)
{
    port->nStatus = COMM_NOT_SUPPORTED;
    return COMM_NOT_SUPPORTED;
}

int DefReadChar(CommPort* p) { return NotSupported(p); }
int DefPeekChar(CommPort* p) { return NotSupported(p); }
int DefWriteChar(CommPort* p, int) { return NotSupported(p); }
int DefSetParameters(CommPort* p, long, int, int, int) { return NotSupported(p); }
int DefSetXonXoff(CommPort* p, int) { return NotSupported(p); }
int DefSetRtsCts(CommPort* p, int) { return NotSupported(p); }
int DefSetDtrDsr(CommPort* p, int) { return NotSupported(p); }
int DefSetDtr(CommPort* p, int) { return NotSupported(p); }
int DefSetRts(CommPort* p, int) { return NotSupported(p); }
int DefTxFree(CommPort* p) { return NotSupported(p); }
int DefTxUsed(CommPort* p) { return NotSupported(p); }
int DefRxFree(CommPort* p) { return NotSupported(p); }
int DefRxUsed(CommPort* p) { return NotSupported(p); }
int DefClearTx(CommPort* p) { return NotSupported(p); }
int DefWriteBlock(CommPort* p, const char*, unsigned) { return NotSupported(p); }
int DefReadBlock(CommPort* p, char*, unsigned) { return NotSupported(p); }
int DefSendBreak(CommPort* p, int) { return NotSupported(p); }
int DefModemStatus(CommPort* p) { return NotSupported(p); }
int DefLineStatus(CommPort* p) { return NotSupported(p); }
int DefClearLineStatus(CommPort* p) { return NotSupported(p); }
int DefReserved(CommPort* p) { return NotSupported(p); }

int DefClose(CommPort* p)
{
    FreePort(p);
    return COMM_SUCCESS;
}

int DefDump(CommPort* p, CommDumpLineFn line)
{
    if (line) {
        line("Port dump not supported for this driver");
        line("");
    }
    return NotSupported(p);
}

CommPort* DefResetStatus(CommPort* p)
{
    p->nStatus = COMM_SUCCESS;
    return p;
}

// `deadline` is a clock tick, not a duration. Without `wake`, a local event that nobody can set
// turns the wait into a plain sleep.
int DefWaitReceive(CommPort*, CEvent* wake, uint32_t deadline)
{
    if (wake) {
        wake->WaitUntil(deadline);
    } else {
        CEvent never;
        never.WaitUntil(deadline);
    }
    return 0;
}

// Filled by position, so the order must match CommPortOps. Many entries share a signature:
// swapping ReadChar and PeekChar would still compile.
const CommPortOps kDefaultOps = {
    DefReadChar,   DefPeekChar,     DefWriteChar, DefClose,       DefSetParameters,
    DefSetXonXoff, DefSetRtsCts,    DefSetDtrDsr, DefSetDtr,      DefSetRts,
    DefTxFree,     DefTxUsed,       DefRxFree,    DefRxUsed,      DefClearTx,
    DefWriteBlock, DefReadBlock,    DefDump,      DefSendBreak,   DefModemStatus,
    DefLineStatus, DefClearLineStatus, DefReserved, DefResetStatus, DefWaitReceive,
};

int DefaultIdle() { return 0; }

void CloseAllPorts()
{
    for (;;) {
        CommPort* head;
        {
            std::lock_guard<std::mutex> lock(g_portListMutex);
            head = g_pPortList;
        }
        if (!head)
            return;
        // The lock is released before this call: the default Close reaches UnlinkPort, which takes
        // the same non-recursive mutex and would deadlock.
        head->ops.Close(head);
        // A driver whose Close forgot to unlink must not keep us here forever.
        std::lock_guard<std::mutex> lock(g_portListMutex);
        if (g_pPortList == head)
            g_pPortList = head->pNext;
    }
}

}  // namespace

const CommPortOps& DefaultPortOps() { return kDefaultOps; }

// `ops` must not be the port's own table, as the reset to defaults would wipe it before the copy.
// An entry added to CommPortOps needs its own line here, or a driver's version is ignored.
void SetPortOps(CommPort* port, const CommPortOps& ops)
{
    auto take = [](auto& entry, auto given) {
        if (given)
            entry = given;
    };
    CommPortOps& to = port->ops;
    to = kDefaultOps;
    take(to.ReadChar, ops.ReadChar);
    take(to.PeekChar, ops.PeekChar);
    take(to.WriteChar, ops.WriteChar);
    take(to.Close, ops.Close);
    take(to.SetParameters, ops.SetParameters);
    take(to.SetXonXoff, ops.SetXonXoff);
    take(to.SetRtsCts, ops.SetRtsCts);
    take(to.SetDtrDsr, ops.SetDtrDsr);
    take(to.SetDtr, ops.SetDtr);
    take(to.SetRts, ops.SetRts);
    take(to.TxFree, ops.TxFree);
    take(to.TxUsed, ops.TxUsed);
    take(to.RxFree, ops.RxFree);
    take(to.RxUsed, ops.RxUsed);
    take(to.ClearTx, ops.ClearTx);
    take(to.WriteBlock, ops.WriteBlock);
    take(to.ReadBlock, ops.ReadBlock);
    take(to.Dump, ops.Dump);
    take(to.SendBreak, ops.SendBreak);
    take(to.ModemStatus, ops.ModemStatus);
    take(to.LineStatus, ops.LineStatus);
    take(to.ClearLineStatus, ops.ClearLineStatus);
    take(to.Reserved, ops.Reserved);
    take(to.ResetStatus, ops.ResetStatus);
    take(to.WaitReceive, ops.WaitReceive);
}

const char* CommStatusText(int status)
{
    switch (status) {
    case COMM_SUCCESS: return "Success";
    case COMM_GENERAL_ERROR: return "General error";
    case COMM_INVALID_PORT: return "Invalid port";
    case COMM_IN_USE: return "In use";
    case COMM_NO_MEMORY: return "No memory available";
    case COMM_INVALID_PARAMETER: return "Invalid parameter";
    case COMM_BUFFER_EMPTY: return "Buffer empty";
    case COMM_BUFFER_FULL: return "Buffer full";
    case COMM_NO_8250: return "No 8250 present";
    case COMM_NOT_SUPPORTED: return "Function not supported";
    case COMM_ILLEGAL_BAUD: return "Illegal baud rate";
    case COMM_ILLEGAL_PARITY: return "Illegal parity";
    case COMM_ILLEGAL_WORD_LENGTH: return "Ilegal word length";
    case COMM_ILLEGAL_STOP_BITS: return "Illegal number of stop bits";
    case COMM_LINE_GONE: return "Line gone";
    default: return "Unknown error";
    }
}

CommThreadSettings* ThreadSettings()
{
    // Lives as long as the thread; a port keeps a pointer to its opener's.
    thread_local CommThreadSettings settings = {1050, 1050, &DefaultIdle};
    return &settings;
}

CommPort* AllocatePort()
{
    return static_cast<CommPort*>(g_pfnCommAllocate(1, sizeof(CommPort)));
}

// Join a port once only: a second call while it heads the list would make pNext point to the port
// itself. Fields not set here, such as nStatus, rely on zero-filled memory.
void InitPort(CommPort* port)
{
    if (!port)
        return;
    port->ops = kDefaultOps;
    port->pThreadSettings = ThreadSettings();
    if (port == &g_OutOfMemoryPort)
        return;
    std::lock_guard<std::mutex> lock(g_portListMutex);
    if (!g_bExitHandlerRegistered) {
        g_bExitHandlerRegistered = true;
        std::atexit(&CloseAllPorts);
    }
    port->pNext = g_pPortList;
    g_pPortList = port;
}

void UnlinkPort(CommPort* port)
{
    if (!port)
        return;
    std::lock_guard<std::mutex> lock(g_portListMutex);
    // `link` addresses the pointer that leads to the current port, so removing the head needs no
    // special case. A port that is not listed leaves the list unchanged.
    for (CommPort** link = &g_pPortList; *link; link = &(*link)->pNext) {
        if (*link == port) {
            *link = port->pNext;
            break;
        }
    }
    port->pNext = nullptr;
}

// Unlinking comes first so that the list does not hold a freed port. pDriverData is not released
// here; a driver's own Close has to do that beforehand.
void FreePort(CommPort* port)
{
    if (!port)
        return;
    UnlinkPort(port);
    if (port != &g_OutOfMemoryPort)
        std::free(port);
}

// Rebuilt on each call, so what an earlier caller changed is gone. The memset has to precede
// InitPort, which refills the table.
CommPort* OutOfMemoryPort()
{
    std::memset(&g_OutOfMemoryPort, 0, sizeof(g_OutOfMemoryPort));
    InitPort(&g_OutOfMemoryPort);
    g_OutOfMemoryPort.nPortNumber = -1;
    g_OutOfMemoryPort.nStatus = COMM_NO_MEMORY;
    return &g_OutOfMemoryPort;
}

CommPort* FirstOpenPort()
{
    std::lock_guard<std::mutex> lock(g_portListMutex);
    return g_pPortList;
}

// A `terminator` of 0 to 255 is sent as a byte after the text, -1 adds nothing and -2 adds CR LF;
// other values are refused before anything is sent. Returns 0 or a negative status, the latch
// taking precedence over the driver's result.
int WriteString(CommPort* port, const char* text, int terminator)
{
    port->dwCount = 0;
    if (terminator < -2 || terminator > 255) {
        port->nStatus = COMM_INVALID_PARAMETER;
        return COMM_INVALID_PARAMETER;
    }
    // A driver that reports a failed block write only by its result (the
    // simulated port keeps no status) must not be taken as written.
    int rc = port->ops.WriteBlock(port, text, static_cast<unsigned>(std::strlen(text)));
    if (port->nStatus < 0)
        return port->nStatus;
    if (rc < 0)
        return rc;
    if (terminator >= 0) {
        rc = port->ops.WriteChar(port, terminator);
    } else if (terminator == -2) {
        rc = port->ops.WriteChar(port, '\r');
        if (rc >= 0)
            rc = port->ops.WriteChar(port, '\n');
    }
    if (port->nStatus < 0)
        return port->nStatus;
    return rc < 0 ? rc : 0;
}

// A driver that cannot count its queue is taken as empty, or IsReadyToSend would never let a write
// through. The latch is put back because WriteString could take a leftover -24 for a failed write.
int IsTransmitEmpty(CommPort* port)
{
    int saved = port->nStatus;
    int used = port->ops.TxUsed(port);
    if (used == COMM_NOT_SUPPORTED) {
        port->nStatus = saved;
        return 1;
    }
    if (used >= 0)
        return used == 0 ? 1 : 0;
    return used;
}

// Gives 1 for empty, 0 for bytes waiting and a negative status on failure, so compare with 0 or 1
// instead of testing for truth.
int IsReceiveEmpty(CommPort* port)
{
    int used = port->ops.RxUsed(port);
    if (used == 0)
        return 1;
    if (used > 0)
        return 0;
    return used;
}

// Ends when a read moves no bytes, so ReadBlock must keep dwCount current. With 150 bytes waiting
// and full reads, the passes take 64, 64 and 22, and a fourth finds nothing.
int DrainReceive(CommPort* port)
{
    char scratch[64];
    do {
        int r = port->ops.ReadBlock(port, scratch, sizeof(scratch));
        if (r < 0 && r != COMM_BUFFER_EMPTY)
            return r;
    } while (port->dwCount > 0);
    return COMM_SUCCESS;
}
