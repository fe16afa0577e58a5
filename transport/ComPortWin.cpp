#include "transport/ComPort.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Format.h"
#include "platform/WinApi.h"
#include "transport/ComPortOpen.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The COM-port driver on the Win32 communications functions: "\\.\COMn"
// opened exclusively with overlapped I/O, the driver's queue sizes, the
// device-control block read back after every change, time-outs that make a
// read return at once with what has arrived, errors and queue counts from
// ClearCommError, purge, escape functions, modem status and break.
//
// Reads never wait: a block read asks the queue count and takes only what
// has arrived. The link thread waits in WaitReceive instead, on a one-byte
// overlapped read that the system completes when a byte arrives (time-outs
// "wait for the first byte" for that read alone), beside the link's wake
// event and the deadline. Writes are overlapped from a copy of the data, so
// a write the system finishes in the background never reads the caller's
// memory, and one that completes at once is not waited for.

namespace {

// Driver data; zero-filled plain data, freed with the port.
struct ComData {
    unsigned nRxQueueSize;  // bytes
    unsigned nTxQueueSize;  // bytes
    DCB line;               // the settings in force (read back after every change)
    DCB saved;              // as found at open, put back at close
    int bHaveSaved;
    int nLineErrors;        // accumulated overrun/parity/framing/break bits
    HANDLE h;
    COMMTIMEOUTS timeouts;  // in force outside WaitReceive
    OVERLAPPED ovRead;      // block reads
    OVERLAPPED ovWrite;     // the latest block write
    int bWritePending;      // it completes in the background, from pTxData
    DWORD dwWriteAsked;     // bytes of that write
    char* pTxData;          // nTxQueueSize bytes
    int bTxSeenEmpty;       // a look found the transmit queue empty and nothing was written since
    // WaitReceive's read, and the byte it took until a block read hands it
    // out; guarded by `cs`, because a block read may come from another
    // thread (a purge) while the link thread waits.
    CRITICAL_SECTION cs;
    int bHaveCs;
    OVERLAPPED ovWait;
    int bWaitPending;
    char cWaitByte;
    int bHeld;
    char cHeld;
    int bWaitBroken;        // the wait's read fails at once: later waits watch the wake-up alone
    int bTimerPeriod;       // we asked for 1 ms timer resolution
    HANDLE hWake;           // set by the wake event's listener while a wait runs
    wchar_t szPath[64];
};

// A write the line does not take by then (held by flow control: an XOFF
// that never gets its XON) is cut short instead of blocking every later one.
constexpr DWORD kWriteWaitMs = 2000;

ComData* Data(CommPort* port) { return static_cast<ComData*>(port->pDriverData); }

// The one place where a system error of an open becomes a port status.
int StatusFromWin32(DWORD err)
{
    // Codes not listed fall to COMM_GENERAL_ERROR; the raw code is still kept in nSysError by the
    // callers, so nothing is lost for diagnosis.
    switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return COMM_IN_USE;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_INVALID_NAME:
        return COMM_NO_8250;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return COMM_NO_MEMORY;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return COMM_NOT_SUPPORTED;
    default:
        return COMM_GENERAL_ERROR;
    }
}

// On a port that is open, these mean the device went away: a USB adapter
// pulled out (access denied, bad command, device removed or not connected,
// I/O aborted by the system, general failure, no such device: 433), or under Wine the far end of
// a pseudo-terminal closed (not ready, broken pipe).
bool IsLineGoneError(DWORD err)
{
    switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY:
    case ERROR_BROKEN_PIPE:
    case 433:  // ERROR_NO_SUCH_DEVICE, missing from MinGW's headers
        return true;
    default:
        return false;
    }
}

// Latches the status on the port and hands the same value back, so an entry can record and return
// in one statement.
int Store(CommPort* port, int status)
{
    port->nStatus = status;
    return status;
}

// A failure of an operation on the open port.
int Fail(CommPort* port, DWORD err)
{
    port->nSysError = static_cast<int>(err);
    return Store(port, IsLineGoneError(err) ? COMM_LINE_GONE : StatusFromWin32(err));
}

bool Gone(CommPort* port) { return port->nStatus == COMM_LINE_GONE; }

void AddErrors(ComData* d, DWORD errors)
{
    int bits = 0;
    if (errors & (CE_OVERRUN | CE_RXOVER))
        bits |= 0x02;
    if (errors & CE_RXPARITY)
        bits |= 0x04;
    if (errors & CE_FRAME)
        bits |= 0x08;
    if (errors & CE_BREAK)
        bits |= 0x10;
    d->nLineErrors |= bits;
}

// A background write that has finished: its count decides whether all of
// it went. `wait`: wait for one still running (its data buffer is needed).
void FinishWrite(CommPort* port, bool wait)
{
    ComData* d = Data(port);
    if (!d->bWritePending)
        return;
    if (!HasOverlappedIoCompleted(&d->ovWrite)) {
        if (!wait)
            return;
        if (WaitForSingleObject(d->ovWrite.hEvent, kWriteWaitMs + 1000) != WAIT_OBJECT_0)
            CancelIoEx(d->h, &d->ovWrite);
    }
    DWORD done = 0;
    BOOL ok = GetOverlappedResult(d->h, &d->ovWrite, &done, TRUE);
    DWORD err = ok ? 0 : GetLastError();
    d->bWritePending = 0;
    if (!ok && IsLineGoneError(err))
        Fail(port, err);
    else if (!ok || done < d->dwWriteAsked)
        Store(port, COMM_BUFFER_FULL);  // cut short: said, not lost in silence
}

// Errors and queue counts in one look; the error bits accumulate. A look
// that finds the transmit queue empty (and no write running) lets the next
// write go without asking again: only our writes fill it.
bool Look(CommPort* port, COMSTAT* stat)
{
    ComData* d = Data(port);
    DWORD errors = 0;
    COMSTAT local;
    COMSTAT* s = stat ? stat : &local;
    if (!ClearCommError(d->h, &errors, s)) {
        DWORD err = GetLastError();
        if (IsLineGoneError(err))
            Fail(port, err);
        else
            port->nSysError = static_cast<int>(err);
        return false;
    }
    AddErrors(d, errors);
    FinishWrite(port, false);
    d->bTxSeenEmpty = s->cbOutQue == 0 && !d->bWritePending;
    return true;
}

// Sets the block, reads back what the device took; a refused setting
// leaves the old one in force.
int ApplyLine(CommPort* port, DCB wanted)
{
    ComData* d = Data(port);
    // On refusal the error code is fetched before the old block is put back, because the second
    // SetCommState may overwrite it.
    if (!SetCommState(d->h, &wanted)) {
        DWORD e = GetLastError();
        SetCommState(d->h, &d->line);
        return Fail(port, e);
    }
    // If the read-back fails, the requested block is taken as the one in force, so later changes
    // still start from a plausible copy.
    DCB got = {};
    got.DCBlength = sizeof got;
    if (GetCommState(d->h, &got))
        d->line = got;
    else
        d->line = wanted;
    if (d->line.BaudRate != wanted.BaudRate)
        return Store(port, COMM_ILLEGAL_BAUD);
    // Returns the latched status rather than a plain 0, so a failure stored earlier still shows
    // after a change that succeeded.
    return port->nStatus;
}

// 0, or the system's error when the device refused (under Wine a
// pseudo-terminal has no modem lines: ERROR_NOT_SUPPORTED).
DWORD Escape(ComData* d, DWORD function)
{
    return EscapeCommFunction(d->h, function) ? 0 : GetLastError();
}

// ---- table entries ---------------------------------------------------------

int ComReadBlock(CommPort* port, char* buffer, unsigned capacity);
int ComWriteBlock(CommPort* port, const char* data, unsigned count);

// The byte comes back as 0 to 255: 0xFF becomes 255, not -1, so negative results are left for
// statuses.
int ComReadChar(CommPort* port)
{
    char c;
    int r = ComReadBlock(port, &c, 1);
    if (r < 0)
        return r;
    return static_cast<unsigned char>(c);
}

int ComWriteChar(CommPort* port, int byte)
{
    char c = static_cast<char>(byte);
    return ComWriteBlock(port, &c, 1);
}

// Works on a copy and checks every argument before ApplyLine, so an illegal value leaves the
// device untouched. When several arguments are wrong, the order of the checks decides which status
// the caller sees.
int ComSetParameters(CommPort* port, long baud, int parity, int dataBits, int stopBits)
{
    if (baud > 115200 || baud <= 0)
        return Store(port, COMM_ILLEGAL_BAUD);
    DCB t = Data(port)->line;
    switch (parity) {
    case 'E': case 'e': t.Parity = EVENPARITY; break;
    case 'O': case 'o': t.Parity = ODDPARITY; break;
    case 'M': case 'm': t.Parity = MARKPARITY; break;
    case 'S': case 's': t.Parity = SPACEPARITY; break;
    case 'N': case 'n': t.Parity = NOPARITY; break;
    default: return Store(port, COMM_ILLEGAL_PARITY);
    }
    if (stopBits != 1 && stopBits != 2)
        return Store(port, COMM_ILLEGAL_STOP_BITS);
    if (dataBits < 5 || dataBits > 8)
        return Store(port, COMM_ILLEGAL_WORD_LENGTH);
    // Only these rates pass; 12000, for example, is within the range checked above but is still
    // refused as an illegal baud.
    static const long kRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
    if (std::find(std::begin(kRates), std::end(kRates), baud) == std::end(kRates))
        return Store(port, COMM_ILLEGAL_BAUD);
    t.BaudRate = static_cast<DWORD>(baud);
    t.ByteSize = static_cast<BYTE>(dataBits);
    // The DCB codes differ from the counts: ONESTOPBIT is 0 and TWOSTOPBITS is 2, so stopBits
    // cannot be copied straight in.
    t.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    t.fParity = t.Parity != NOPARITY;
    return ApplyLine(port, t);
}

int ComSetXonXoff(CommPort* port, int on)
{
    DCB t = Data(port)->line;
    t.fOutX = t.fInX = on ? TRUE : FALSE;
    return ApplyLine(port, t);
}

int ComSetRtsCts(CommPort* port, int on)
{
    ComData* d = Data(port);
    DCB t = d->line;
    t.fOutxCtsFlow = on ? TRUE : FALSE;
    t.fRtsControl = on ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
    // The result is kept because RTS is dropped explicitly afterwards when switching off, whether
    // or not the block was accepted.
    int r = ApplyLine(port, t);
    if (!on)
        Escape(d, CLRRTS);
    return r;
}

int ComSetDtrDsr(CommPort* port, int on)
{
    // The driver itself does the DSR handshake here, so unlike the Linux entry this one can accept
    // "on"; "off" also disables DTR through the block.
    DCB t = Data(port)->line;
    t.fOutxDsrFlow = on ? TRUE : FALSE;
    t.fDtrControl = on ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
    return ApplyLine(port, t);
}

// A line the device refuses to set is said, not claimed; it is latched only
// when the device has gone (the port itself may work without modem lines).
int SetOutputLine(CommPort* port, DWORD function)
{
    DWORD err = Escape(Data(port), function);
    if (err == 0)
        return 0;
    if (IsLineGoneError(err))
        return Fail(port, err);
    port->nSysError = static_cast<int>(err);
    return StatusFromWin32(err);
}

int ComSetDtr(CommPort* port, int on) { return SetOutputLine(port, on ? SETDTR : CLRDTR); }

int ComSetRts(CommPort* port, int on) { return SetOutputLine(port, on ? SETRTS : CLRRTS); }

// Asks every time, so that a line gone is told by whichever operation comes
// next; the write after a ready check that found the queue empty does not
// ask again.
int ComTxUsed(CommPort* port)
{
    COMSTAT stat = {};
    if (!Look(port, &stat))
        return Gone(port) ? COMM_LINE_GONE : Fail(port, static_cast<DWORD>(port->nSysError));
    return static_cast<int>(stat.cbOutQue);
}

int ComRxUsed(CommPort* port)
{
    COMSTAT stat = {};
    if (!Look(port, &stat))
        return Gone(port) ? COMM_LINE_GONE : Fail(port, static_cast<DWORD>(port->nSysError));
    ComData* d = Data(port);
    EnterCriticalSection(&d->cs);
    int held = d->bHeld;
    LeaveCriticalSection(&d->cs);
    return static_cast<int>(stat.cbInQue) + held;
}

int ComTxFree(CommPort* port)
{
    int used = ComTxUsed(port);
    if (used < 0)
        return used;
    // With a queue size of 1024 and 1100 bytes reported, the difference of -76 becomes 0; a
    // negative result would read as a status.
    return std::max(0, static_cast<int>(Data(port)->nTxQueueSize) - used);
}

int ComRxFree(CommPort* port)
{
    int used = ComRxUsed(port);
    if (used < 0)
        return used;
    return std::max(0, static_cast<int>(Data(port)->nRxQueueSize) - used);
}

int ComClearTx(CommPort* port)
{
    ComData* d = Data(port);
    if (!PurgeComm(d->h, PURGE_TXABORT | PURGE_TXCLEAR))
        return Fail(port, GetLastError());
    // A write the purge aborted was ours to throw away, not a line that went.
    if (d->bWritePending) {
        DWORD done = 0;
        GetOverlappedResult(d->h, &d->ovWrite, &done, TRUE);
        d->bWritePending = 0;
    }
    return port->nStatus;
}

int ComWriteBlock(CommPort* port, const char* data, unsigned count)
{
    ComData* d = Data(port);
    port->dwCount = 0;
    FinishWrite(port, true);  // its buffer is the one this write needs
    if (Gone(port))
        return COMM_LINE_GONE;
    unsigned queued = 0;
    if (!d->bTxSeenEmpty) {
        COMSTAT stat = {};
        if (!Look(port, &stat) && Gone(port))
            return COMM_LINE_GONE;
        queued = stat.cbOutQue;
    }
    d->bTxSeenEmpty = 0;
    unsigned room = queued >= d->nTxQueueSize ? 0 : d->nTxQueueSize - queued;
    unsigned todo = std::min(count, room);
    DWORD done = 0;
    if (todo > 0) {
        std::memcpy(d->pTxData, data, todo);
        ResetEvent(d->ovWrite.hEvent);
        d->dwWriteAsked = todo;
        if (WriteFile(d->h, d->pTxData, todo, nullptr, &d->ovWrite)) {
            GetOverlappedResult(d->h, &d->ovWrite, &done, FALSE);  // done already: no wait
        } else if (GetLastError() == ERROR_IO_PENDING) {
            d->bWritePending = 1;  // it completes in the background
            done = todo;
        } else {
            DWORD err = GetLastError();
            port->nSysError = static_cast<int>(err);
            if (IsLineGoneError(err))
                return Fail(port, err);
            Look(port, nullptr);
        }
    }
    port->dwCount = done;
    if (done < count)
        return Store(port, COMM_BUFFER_FULL);
    return 0;
}

// The wait's read, if one is running: cancelled, and a byte it took kept
// for the next block read. `cs` held.
void EndWaitRead(ComData* d)
{
    if (!d->bWaitPending)
        return;
    if (!HasOverlappedIoCompleted(&d->ovWait))
        CancelIoEx(d->h, &d->ovWait);
    DWORD got = 0;
    if (GetOverlappedResult(d->h, &d->ovWait, &got, TRUE)) {
        if (got == 1) {
            d->cHeld = d->cWaitByte;
            d->bHeld = 1;
        }
    } else if (GetLastError() != ERROR_OPERATION_ABORTED) {
        d->bWaitBroken = 1;  // a failing read would end every wait at once
    }
    d->bWaitPending = 0;
}

// Never blocks and never stores its -8: "nothing yet" is not a failure.
int ComReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    ComData* d = Data(port);
    port->dwCount = 0;
    if (capacity == 0)
        return COMM_BUFFER_EMPTY;
    unsigned got = 0;
    EnterCriticalSection(&d->cs);
    EndWaitRead(d);  // a read from another thread while the link thread waits
    if (d->bHeld) {
        buffer[got++] = d->cHeld;
        d->bHeld = 0;
    }
    LeaveCriticalSection(&d->cs);
    COMSTAT stat = {};
    if (!Look(port, &stat)) {
        port->dwCount = got;
        if (Gone(port))
            return COMM_LINE_GONE;
        return got ? 0 : COMM_BUFFER_EMPTY;
    }
    unsigned todo = std::min<unsigned>(stat.cbInQue, capacity - got);
    if (todo > 0) {
        ResetEvent(d->ovRead.hEvent);
        DWORD n = 0;
        BOOL ok = ReadFile(d->h, buffer + got, todo, nullptr, &d->ovRead);
        DWORD err = ok ? 0 : GetLastError();
        if (ok || err == ERROR_IO_PENDING) {
            // The bytes are there, so the read ends at once; a system that
            // still holds it is not waited for long.
            if (!ok && WaitForSingleObject(d->ovRead.hEvent, 50) != WAIT_OBJECT_0)
                CancelIoEx(d->h, &d->ovRead);
            if (GetOverlappedResult(d->h, &d->ovRead, &n, TRUE))
                got += n;
            else if (GetLastError() != ERROR_OPERATION_ABORTED)
                err = GetLastError();
        }
        if (err != 0 && err != ERROR_IO_PENDING) {
            port->nSysError = static_cast<int>(err);
            if (IsLineGoneError(err)) {
                port->dwCount = got;
                return Fail(port, err);
            }
            Look(port, nullptr);
        }
    }
    port->dwCount = got;
    return got ? 0 : COMM_BUFFER_EMPTY;
}

// Sets the driver's own event when the link's wake event is set.
struct CWakeThroughHandle : CEventListener {
    HANDLE h;
    bool bFired = false;
    explicit CWakeThroughHandle(HANDLE event) : h(event) {}
    void EventSet() override
    {
        bFired = true;
        SetEvent(h);
    }
};

// Real milliseconds until the clock reads `deadline`, rounded up. (The
// system's own waits take whole milliseconds and may end one late, Wine's
// server counting in them: a wait asks for the whole ones below and looks
// at the rest in passing.)
DWORD RealMsUntil(uint32_t deadline)
{
    int64_t ns = Clock().RealUntil(deadline).count();
    if (ns <= 0)
        return 0;
    return static_cast<DWORD>(std::min<int64_t>((ns + 999999) / 1000000, 0x7FFFFFFF));
}

// Starts the wait's one-byte read: true when it is running or already has
// its byte. A read the system ends at once without a byte (a failure, a
// line gone, time-outs it does not keep) cannot serve as a wait: later
// waits watch the wake-up alone and the next block read tells the cause.
bool StartWaitRead(CommPort* port, DWORD ms)
{
    ComData* d = Data(port);
    if (d->bWaitBroken || Gone(port))
        return false;
    // For this read alone: back with the first byte that arrives, or after
    // the time the wait has.
    COMMTIMEOUTS first = d->timeouts;
    first.ReadIntervalTimeout = MAXDWORD;
    first.ReadTotalTimeoutMultiplier = MAXDWORD;
    first.ReadTotalTimeoutConstant = ms + 50;  // the wait's deadline decides, not this
    if (!SetCommTimeouts(d->h, &first)) {
        d->bWaitBroken = 1;
        return false;
    }
    ResetEvent(d->ovWait.hEvent);
    if (!ReadFile(d->h, &d->cWaitByte, 1, nullptr, &d->ovWait) && GetLastError() != ERROR_IO_PENDING) {
        d->bWaitBroken = 1;
        SetCommTimeouts(d->h, &d->timeouts);
        return false;
    }
    d->bWaitPending = 1;
    if (HasOverlappedIoCompleted(&d->ovWait)) {
        EndWaitRead(d);
        SetCommTimeouts(d->h, &d->timeouts);
        if (!d->bHeld)
            d->bWaitBroken = 1;
        return d->bHeld != 0;
    }
    return true;
}

int ComWaitReceive(CommPort* port, CEvent* wake, uint32_t deadline)
{
    ComData* d = Data(port);
    if (!wake || !d->hWake)
        return DefaultPortOps().WaitReceive(port, wake, deadline);
    CWakeThroughHandle listener(d->hWake);
    wake->AddListener(&listener);
    DWORD ms = RealMsUntil(deadline);
    bool woken = false, reading = false;
    EnterCriticalSection(&d->cs);
    if (!d->bHeld) {
        woken = wake->TryWait();
        if (!woken && ms > 0)
            reading = StartWaitRead(port, ms);
    }
    int result = d->bHeld;
    LeaveCriticalSection(&d->cs);
    if (!result && !woken && ms > 0) {
        bool wokenUp = false, timedOut = false;
        // Whole milliseconds first, then the rest of the last one looked at
        // in passing: the wait ends when the clock reads the deadline.
        for (;;) {
            int64_t ns = Clock().RealUntil(deadline).count();
            if (ns <= 0) {
                timedOut = true;
                break;
            }
            HANDLE handles[2] = {d->hWake, d->ovWait.hEvent};
            const DWORD part = static_cast<DWORD>(std::min<int64_t>(ns / 1000000, 0x7FFFFFFF));
            DWORD w = WaitForMultipleObjects(reading ? 2 : 1, handles, FALSE, part);
            if (w == WAIT_OBJECT_0) {
                wokenUp = true;
                break;
            }
            if (w == WAIT_OBJECT_0 + 1) {
                // The read ended: with its byte, or (its own time-out, a
                // failure) without, and the wait goes on on the wake-up alone.
                EnterCriticalSection(&d->cs);
                EndWaitRead(d);
                SetCommTimeouts(d->h, &d->timeouts);
                result = d->bHeld;
                LeaveCriticalSection(&d->cs);
                reading = false;
                if (result)
                    break;
                continue;
            }
            if (w != kWin32WaitTimeout) {
                timedOut = true;  // the wait itself failed: as at the deadline
                break;
            }
            if (part == 0)
                SwitchToThread();
        }
        if (reading) {
            EnterCriticalSection(&d->cs);
            EndWaitRead(d);  // unless a block read on another thread did
            SetCommTimeouts(d->h, &d->timeouts);
            result = d->bHeld;
            LeaveCriticalSection(&d->cs);
        }
        if (wokenUp)
            wake->TryWait();
        else if (timedOut && !result)
            TimedOutAt(deadline);
    }
    wake->RemoveListener(&listener);
    if (listener.bFired)
        ResetEvent(d->hWake);
    return result;
}

int ComDump(CommPort* port, CommDumpLineFn line)
{
    if (!line)
        return Store(port, COMM_INVALID_PARAMETER);
    ComData* d = Data(port);
    COMSTAT stat = {};
    bool haveQueues = Look(port, &stat);
    const DCB& t = d->line;
    static const char* const kParity[] = {"none", "odd", "even", "mark", "space"};
    DWORD modem = 0;
    bool haveModem = GetCommModemStatus(d->h, &modem) != 0;
    line(Format("Port: COM%d on %s", port->nPortNumber + 1, Narrow(d->szPath).c_str()).c_str());
    line(Format("Speed: %lu baud, %d data bits, parity %s, %d stop bit%s", static_cast<unsigned long>(t.BaudRate),
                t.ByteSize, t.Parity < 5 ? kParity[t.Parity] : "?", t.StopBits == TWOSTOPBITS ? 2 : 1,
                t.StopBits == TWOSTOPBITS ? "s" : "")
             .c_str());
    line(Format("Flow control: XON/XOFF %s (XON 0x%02X, XOFF 0x%02X, limits %d/%d), RTS/CTS %s",
                t.fOutX ? "on" : "off", static_cast<unsigned char>(t.XonChar), static_cast<unsigned char>(t.XoffChar),
                t.XonLim, t.XoffLim, t.fOutxCtsFlow ? "on" : "off")
             .c_str());
    // The output lines as the device drives them (IOCTL_SERIAL_GET_DTRRTS).
    constexpr DWORD kGetDtrRts = 0x001B0078;
    DWORD outputs = 0, size = 0;
    OVERLAPPED ov = {};
    ov.hEvent = d->ovRead.hEvent;
    ResetEvent(ov.hEvent);
    bool haveOutputs = DeviceIoControl(d->h, kGetDtrRts, nullptr, 0, &outputs, sizeof outputs, &size, &ov) ||
                       (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(d->h, &ov, &size, TRUE));
    if (haveModem && haveOutputs)
        line(Format("Modem lines: DTR %s, RTS %s, CTS %s, DSR %s, RI %s, DCD %s", (outputs & 1) ? "on" : "off",
                    (outputs & 2) ? "on" : "off", (modem & MS_CTS_ON) ? "on" : "off",
                    (modem & MS_DSR_ON) ? "on" : "off", (modem & MS_RING_ON) ? "on" : "off",
                    (modem & MS_RLSD_ON) ? "on" : "off")
                 .c_str());
    else
        line("Modem lines: not available on this device");
    line(haveQueues ? Format("Transmit queue: %lu of %u bytes used", static_cast<unsigned long>(stat.cbOutQue),
                             d->nTxQueueSize).c_str()
                    : "Transmit queue: count not available");
    line(haveQueues ? Format("Receive queue: %lu of %u bytes used", static_cast<unsigned long>(stat.cbInQue),
                             d->nRxQueueSize).c_str()
                    : "Receive queue: count not available");
    int e = d->nLineErrors;
    line(Format("Line errors:%s%s%s%s%s", e ? "" : " none", (e & 0x02) ? " overrun" : "", (e & 0x04) ? " parity" : "",
                (e & 0x08) ? " framing" : "", (e & 0x10) ? " break" : "")
             .c_str());
    line(Format("Status: %d (%s)", port->nStatus, CommStatusText(port->nStatus)).c_str());
    return 0;
}

int ComSendBreak(CommPort* port, int ms)
{
    ComData* d = Data(port);
    if (!SetCommBreak(d->h))
        return Fail(port, GetLastError());
    int result = 0;
    uint32_t start = GetTickCount();
    // Zero or negative durations give a limit of 0: the break is set and cleared again at once.
    uint32_t limit = ms > 0 ? static_cast<uint32_t>(ms) : 0;
    int (*idle)() = port->pThreadSettings ? port->pThreadSettings->pfnIdle : nullptr;
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it is 32
    // ms. A negative answer from the idle callback ends the break early and becomes the result;
    // the break is cleared either way.
    while (GetTickCount() - start < limit) {
        if (idle) {
            int r = idle();
            if (r < 0) {
                result = r;
                break;
            }
        }
        Sleep(1);
    }
    ClearCommBreak(d->h);
    return result;
}

int ComModemStatus(CommPort* port)
{
    DWORD bits = 0;
    if (!GetCommModemStatus(Data(port)->h, &bits))
        return Fail(port, GetLastError());
    // The system's bits are the status bits: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80.
    return static_cast<int>(bits & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON));
}

int ComLineStatus(CommPort* port)
{
    ComData* d = Data(port);
    Look(port, nullptr);
    return d->nLineErrors & 0x1E;
}

int ComClearLineStatus(CommPort* port)
{
    ComData* d = Data(port);
    Look(port, nullptr);
    d->nLineErrors = 0;
    return 0;
}

void FreeData(ComData* d)
{
    if (d->bTimerPeriod)
        timeEndPeriod(1);
    for (HANDLE* h : {&d->ovRead.hEvent, &d->ovWrite.hEvent, &d->ovWait.hEvent, &d->hWake})
        if (*h)
            CloseHandle(*h);
    if (d->h && d->h != INVALID_HANDLE_VALUE)
        CloseHandle(d->h);
    if (d->bHaveCs)
        DeleteCriticalSection(&d->cs);
    std::free(d->pTxData);
    std::free(d);
}

int ComClose(CommPort* port)
{
    int status = 0;
    if (ComData* d = Data(port)) {
        EnterCriticalSection(&d->cs);
        EndWaitRead(d);
        LeaveCriticalSection(&d->cs);
        FinishWrite(port, true);  // the system may still read our buffer
        Escape(d, CLRDTR);
        Escape(d, CLRRTS);
        if (d->bHaveSaved) {
            // The settings found at open, with the lines left released.
            DCB back = d->saved;
            back.fDtrControl = DTR_CONTROL_DISABLE;
            back.fRtsControl = RTS_CONTROL_DISABLE;
            SetCommState(d->h, &back);
        }
        HANDLE h = d->h;
        d->h = nullptr;
        if (!CloseHandle(h)) {
            port->nSysError = static_cast<int>(GetLastError());
            status = StatusFromWin32(GetLastError());
        }
        FreeData(d);
        port->pDriverData = nullptr;
    }
    FreePort(port);
    return status;
}

const CommPortOps kComPortOps = {
    .ReadChar = ComReadChar,
    .WriteChar = ComWriteChar,
    .Close = ComClose,
    .SetParameters = ComSetParameters,
    .SetXonXoff = ComSetXonXoff,
    .SetRtsCts = ComSetRtsCts,
    .SetDtrDsr = ComSetDtrDsr,
    .SetDtr = ComSetDtr,
    .SetRts = ComSetRts,
    .TxFree = ComTxFree,
    .TxUsed = ComTxUsed,
    .RxFree = ComRxFree,
    .RxUsed = ComRxUsed,
    .ClearTx = ComClearTx,
    .WriteBlock = ComWriteBlock,
    .ReadBlock = ComReadBlock,
    .Dump = ComDump,
    .SendBreak = ComSendBreak,
    .ModemStatus = ComModemStatus,
    .LineStatus = ComLineStatus,
    .ClearLineStatus = ComClearLineStatus,
    .WaitReceive = ComWaitReceive,
};

}  // namespace

CommPort* OpenComPort(int port, long baud, int parity, int dataBits, int stopBits)
{
    ComOpening o = BeginComOpen(port, sizeof(ComData), sizeof(ComData::szPath) / sizeof(wchar_t), ERROR_FILE_NOT_FOUND,
                                ERROR_INVALID_NAME);
    CommPort* p = o.pPort;
    ComData* d = static_cast<ComData*>(o.pData);
    if (!d)
        return p;
    d->nRxQueueSize = p->pThreadSettings->nRxQueueSize;
    d->nTxQueueSize = p->pThreadSettings->nTxQueueSize;

    auto failOpen = [&](int status, DWORD err) {
        FreeData(d);
        p->nStatus = status;
        p->nSysError = static_cast<int>(err);
        return p;
    };

    // No longer in UTF-16 than in UTF-8: it fits.
    std::wstring path = Widen(o.strPath);
    std::wmemcpy(d->szPath, path.c_str(), path.size() + 1);

    // No sharing: a port another program holds is reported in use.
    d->h = CreateFileW(d->szPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, kWin32OpenExisting, FILE_FLAG_OVERLAPPED,
                       nullptr);
    if (d->h == INVALID_HANDLE_VALUE) {
        d->h = nullptr;
        DWORD e = GetLastError();
        return failOpen(StatusFromWin32(e), e);
    }
    InitializeCriticalSection(&d->cs);
    d->bHaveCs = 1;
    d->pTxData = static_cast<char*>(g_pfnCommAllocate(1, std::max(1u, d->nTxQueueSize)));
    if (!d->pTxData)
        return failOpen(COMM_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
    for (HANDLE* e : {&d->ovRead.hEvent, &d->ovWrite.hEvent, &d->ovWait.hEvent})
        *e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without it, waits fall back to the default: the line is read once a cycle.
    d->hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!d->ovRead.hEvent || !d->ovWrite.hEvent || !d->ovWait.hEvent)
        return failOpen(COMM_NO_MEMORY, GetLastError());
    SetupComm(d->h, d->nRxQueueSize, d->nTxQueueSize);
    SetCommMask(d->h, 0);
    d->saved.DCBlength = sizeof d->saved;
    d->bHaveSaved = GetCommState(d->h, &d->saved) ? 1 : 0;
    if (!d->bHaveSaved) {
        DWORD e = GetLastError();
        return failOpen(StatusFromWin32(e), e);
    }
    // Reads return at once with what has arrived. A write held longer than
    // kWriteWaitMs is cut short (software flow control stays as the system
    // had it, so a stray XOFF must not stop the line for good).
    d->timeouts = COMMTIMEOUTS{};
    d->timeouts.ReadIntervalTimeout = MAXDWORD;
    d->timeouts.WriteTotalTimeoutConstant = kWriteWaitMs;
    SetCommTimeouts(d->h, &d->timeouts);

    // Software flow control, DSR sensitivity and abort-on-error stay as the
    // system had them.
    DCB t = d->saved;
    t.fBinary = TRUE;
    t.fParity = FALSE;
    t.fNull = FALSE;
    t.fOutxCtsFlow = t.fOutxDsrFlow = FALSE;
    t.fDtrControl = DTR_CONTROL_ENABLE;
    t.fRtsControl = RTS_CONTROL_ENABLE;
    t.XonChar = 0x11;
    t.XoffChar = 0x13;
    t.XonLim = static_cast<WORD>(d->nRxQueueSize / 4);
    t.XoffLim = static_cast<WORD>(d->nRxQueueSize / 4);
    t.EofChar = 0;
    t.EvtChar = 0;
    d->line = t;  // SetParameters applies it with the caller's speed and format

    // The link thread's 10 ms beat is a wait in this driver: with the
    // system's default timer (15.6 ms steps) every beat would take 15.6 ms.
    d->bTimerPeriod = timeBeginPeriod(1) == TIMERR_NOERROR;

    p->pDriverData = d;
    SetPortOps(p, kComPortOps);
    ComSetParameters(p, baud, parity, dataBits, stopBits);
    return p;
}

std::string ComSysErrorText(int sysError) { return Win32ErrorText(static_cast<DWORD>(sysError)); }
