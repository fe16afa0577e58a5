/*
 * Implements the port driver table over the one mailbox in g_pSerialSimMMF, so a simulated port is
 * used through the same operations as any other. OpenSimulatedPort creates mailbox and port
 * together, and SimClose releases both. Written blocks go to the out buffer and the send event
 * wakes their reader; block reads take from the in buffer. Line settings, flags and modem status
 * have nothing behind them and just report success.
 */
#include "transport/SimulatedPort.h"

#include "platform/Clock.h"
#include "transport/mailbox/SerialSimMMF.h"

namespace {

constexpr uint32_t kWritePauseMs = 100;  // gives the simulator time to take the line

// Single characters come from the out buffer: a byte written and not yet
// taken by the simulator can be read back (the port is never read that way).
int SimReadChar(CommPort*)
{
    return g_pSerialSimMMF ? g_pSerialSimMMF->FirstOutChar(true) : COMM_GENERAL_ERROR;
}

int SimPeekChar(CommPort*)
{
    return g_pSerialSimMMF ? g_pSerialSimMMF->FirstOutChar(false) : COMM_GENERAL_ERROR;
}

int SimWriteChar(CommPort*, int byte)
{
    return g_pSerialSimMMF ? g_pSerialSimMMF->AppendOutChar(byte) : COMM_GENERAL_ERROR;
}

int SimClose(CommPort* port)
{
    FreePort(port);
    delete g_pSerialSimMMF;
    // OpenSimulatedPort refuses while this pointer is set, so it must be cleared before the port
    // can be opened again.
    g_pSerialSimMMF = nullptr;
    return COMM_SUCCESS;
}

int SimSetParameters(CommPort*, long, int, int, int) { return COMM_SUCCESS; }
int SimSetFlag(CommPort*, int) { return COMM_SUCCESS; }
int SimNothing(CommPort*) { return COMM_SUCCESS; }

int SimTxFree(CommPort*)
{
    if (!g_pSerialSimMMF)
        return COMM_GENERAL_ERROR;
    // A length of -1 means the block could not be reached and becomes the general error. Otherwise
    // 47 waiting characters leave 2047 - 47 = 2000 free.
    int used = g_pSerialSimMMF->OutTextLength();
    return used < 0 ? COMM_GENERAL_ERROR : static_cast<int>(CSerialSimMMF::kMaxText) - used;
}

int SimTxUsed(CommPort*)
{
    if (!g_pSerialSimMMF)
        return COMM_GENERAL_ERROR;
    int used = g_pSerialSimMMF->OutTextLength();
    return used < 0 ? COMM_GENERAL_ERROR : used;
}

int SimWriteBlock(CommPort*, const char* data, unsigned count)
{
    if (!g_pSerialSimMMF)
        return COMM_BUFFER_FULL;
    // A block is taken whole or not at all: with 2000 characters waiting, 47 are free and a block
    // of 48 is refused.
    int result = g_pSerialSimMMF->AppendOutText(data, count);
    // Wake the simulator even when nothing fitted, so it empties the buffer.
    g_pSerialSimMMF->SetSendEvent();
    // Holds the calling thread for 100 ms on each write that reaches the mailbox, refused ones
    // included.
    Sleep(kWritePauseMs);
    return result;
}

int SimReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    // Cleared before the first return, so a failed read cannot leave the count of an earlier one.
    port->dwCount = 0;
    if (!g_pSerialSimMMF)
        return COMM_GENERAL_ERROR;
    unsigned count = 0;
    int result = g_pSerialSimMMF->TakeInText(buffer, capacity, &count);
    port->dwCount = count;
    return result;
}

int SimDump(CommPort*, CommDumpLineFn) { return COMM_SUCCESS; }
int SimSendBreak(CommPort*, int) { return COMM_SUCCESS; }
CommPort* SimResetStatus(CommPort* port) { return port; }

const CommPortOps kSimulatedPortOps = {
    .ReadChar = SimReadChar,
    .PeekChar = SimPeekChar,
    .WriteChar = SimWriteChar,
    .Close = SimClose,
    .SetParameters = SimSetParameters,
    .SetXonXoff = SimSetFlag,
    .SetRtsCts = SimSetFlag,
    .SetDtrDsr = SimSetFlag,
    .SetDtr = SimSetFlag,
    .SetRts = SimSetFlag,
    .TxFree = SimTxFree,
    .TxUsed = SimTxUsed,
    .RxFree = SimNothing,
    .RxUsed = SimNothing,
    .ClearTx = SimNothing,
    .WriteBlock = SimWriteBlock,
    .ReadBlock = SimReadBlock,
    .Dump = SimDump,
    .SendBreak = SimSendBreak,
    .ModemStatus = SimNothing,
    .LineStatus = SimNothing,
    .ClearLineStatus = SimNothing,
    .Reserved = SimNothing,
    .ResetStatus = SimResetStatus,
};

}  // namespace

CommPort* OpenSimulatedPort(int, long, int, int, int)
{
    if (g_pSerialSimMMF)
        return nullptr;
    g_pSerialSimMMF = new CSerialSimMMF;
    // A mailbox without its block, lock or event could never carry a line.
    CommPort* port = g_pSerialSimMMF->IsUsable() ? AllocatePort() : nullptr;
    // Reached for an unusable mailbox and for a failed AllocatePort alike. The mailbox has to go
    // in both cases, or the pointer left set would block later opens.
    if (!port) {
        delete g_pSerialSimMMF;
        g_pSerialSimMMF = nullptr;
        return nullptr;
    }
    InitPort(port);
    SetPortOps(port, kSimulatedPortOps);
    return port;
}
