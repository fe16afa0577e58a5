#include "transport/ComPort.h"

#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/WinApi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The COM-port driver on the Win32 communications functions: "\\.\COMn"
// opened exclusively with overlapped I/O, the driver's queue sizes, the
// device-control block read back after every change, time-outs that make a
// read return at once with what has arrived, errors and queue counts from
// ClearCommError, purge, escape functions, modem status and break.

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
    HANDLE hReadDone;       // events of the overlapped reads and writes
    HANDLE hWriteDone;
    wchar_t szPath[64];
};

constexpr DWORD kWriteWaitMs = 2000;  // a write the line does not take by then is cut short

ComData* Data(CommPort* port) { return static_cast<ComData*>(port->pDriverData); }

// The one place where a system error becomes a port status.
int StatusFromWin32(DWORD err)
{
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

int Store(CommPort* port, int status)
{
    port->nStatus = status;
    return status;
}

int Fail(CommPort* port, DWORD err)
{
    port->nSysError = static_cast<int>(err);
    return Store(port, StatusFromWin32(err));
}

// Errors and queue counts in one look; the error bits accumulate.
bool Look(ComData* d, COMSTAT* stat)
{
    DWORD errors = 0;
    COMSTAT local;
    if (!ClearCommError(d->h, &errors, stat ? stat : &local))
        return false;
    if (errors & (CE_OVERRUN | CE_RXOVER))
        d->nLineErrors |= 0x02;
    if (errors & CE_RXPARITY)
        d->nLineErrors |= 0x04;
    if (errors & CE_FRAME)
        d->nLineErrors |= 0x08;
    if (errors & CE_BREAK)
        d->nLineErrors |= 0x10;
    return true;
}

// Sets the block, reads back what the device took; a refused setting
// leaves the old one in force.
int ApplyLine(CommPort* port, DCB wanted)
{
    ComData* d = Data(port);
    if (!SetCommState(d->h, &wanted)) {
        DWORD e = GetLastError();
        SetCommState(d->h, &d->line);
        return Fail(port, e);
    }
    DCB got = {};
    got.DCBlength = sizeof got;
    if (GetCommState(d->h, &got))
        d->line = got;
    else
        d->line = wanted;
    if (d->line.BaudRate != wanted.BaudRate)
        return Store(port, COMM_ILLEGAL_BAUD);
    return port->nStatus;
}

void Escape(ComData* d, DWORD function)
{
    EscapeCommFunction(d->h, function);  // a device without the line ignores it
}

// ---- table entries ---------------------------------------------------------

int ComReadBlock(CommPort* port, char* buffer, unsigned capacity);
int ComWriteBlock(CommPort* port, const char* data, unsigned count);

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
    static const long kRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
    if (std::find(std::begin(kRates), std::end(kRates), baud) == std::end(kRates))
        return Store(port, COMM_ILLEGAL_BAUD);
    t.BaudRate = static_cast<DWORD>(baud);
    t.ByteSize = static_cast<BYTE>(dataBits);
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
    int r = ApplyLine(port, t);
    if (!on)
        Escape(d, CLRRTS);
    return r;
}

int ComSetDtrDsr(CommPort* port, int on)
{
    DCB t = Data(port)->line;
    t.fOutxDsrFlow = on ? TRUE : FALSE;
    t.fDtrControl = on ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
    return ApplyLine(port, t);
}

int ComSetDtr(CommPort* port, int on)
{
    Escape(Data(port), on ? SETDTR : CLRDTR);
    return 0;
}

int ComSetRts(CommPort* port, int on)
{
    Escape(Data(port), on ? SETRTS : CLRRTS);
    return 0;
}

int ComTxUsed(CommPort* port)
{
    COMSTAT stat = {};
    if (!Look(Data(port), &stat))
        return Fail(port, GetLastError());
    return static_cast<int>(stat.cbOutQue);
}

int ComRxUsed(CommPort* port)
{
    COMSTAT stat = {};
    if (!Look(Data(port), &stat))
        return Fail(port, GetLastError());
    return static_cast<int>(stat.cbInQue);
}

int ComTxFree(CommPort* port)
{
    int used = ComTxUsed(port);
    if (used < 0)
        return used;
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
    if (!PurgeComm(Data(port)->h, PURGE_TXABORT | PURGE_TXCLEAR))
        return Fail(port, GetLastError());
    return port->nStatus;
}

int ComWriteBlock(CommPort* port, const char* data, unsigned count)
{
    ComData* d = Data(port);
    COMSTAT stat = {};
    unsigned queued = Look(d, &stat) ? stat.cbOutQue : 0;
    unsigned room = queued >= d->nTxQueueSize ? 0 : d->nTxQueueSize - queued;
    unsigned todo = std::min(count, room);
    DWORD done = 0;
    if (todo > 0) {
        OVERLAPPED ov = {};
        ov.hEvent = d->hWriteDone;
        ResetEvent(ov.hEvent);
        if (!WriteFile(d->h, data, todo, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
            port->nSysError = static_cast<int>(GetLastError());
            Look(d, nullptr);
        } else if (WaitForSingleObject(ov.hEvent, kWriteWaitMs) != WAIT_OBJECT_0) {
            // The line takes nothing (flow control held): give up what is left.
            CancelIoEx(d->h, &ov);
            GetOverlappedResult(d->h, &ov, &done, TRUE);
        } else if (!GetOverlappedResult(d->h, &ov, &done, FALSE)) {
            port->nSysError = static_cast<int>(GetLastError());
        }
    }
    port->dwCount = done;
    if (done < count)
        return Store(port, COMM_BUFFER_FULL);
    return 0;
}

// Never blocks and never stores its -8: "nothing yet" is not a failure.
int ComReadBlock(CommPort* port, char* buffer, unsigned capacity)
{
    ComData* d = Data(port);
    port->dwCount = 0;
    if (capacity == 0)
        return COMM_BUFFER_EMPTY;
    COMSTAT stat = {};
    if (!Look(d, &stat)) {
        port->nSysError = static_cast<int>(GetLastError());
        return COMM_BUFFER_EMPTY;
    }
    OVERLAPPED ov = {};
    ov.hEvent = d->hReadDone;
    ResetEvent(ov.hEvent);
    DWORD got = 0;
    // The time-outs make the read return at once with what has arrived.
    if (!ReadFile(d->h, buffer, capacity, nullptr, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            port->nSysError = static_cast<int>(GetLastError());
            return COMM_BUFFER_EMPTY;
        }
        if (WaitForSingleObject(ov.hEvent, 100) != WAIT_OBJECT_0) {
            CancelIoEx(d->h, &ov);
        }
    }
    if (!GetOverlappedResult(d->h, &ov, &got, TRUE) || got == 0)
        return COMM_BUFFER_EMPTY;
    port->dwCount = got;
    return 0;
}

int ComDump(CommPort* port, CommDumpLineFn line)
{
    if (!line)
        return Store(port, COMM_INVALID_PARAMETER);
    ComData* d = Data(port);
    COMSTAT stat = {};
    bool haveQueues = Look(d, &stat);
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
    if (haveModem)
        line(Format("Modem lines: CTS %s, DSR %s, RI %s, DCD %s", (modem & MS_CTS_ON) ? "on" : "off",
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
    uint32_t limit = ms > 0 ? static_cast<uint32_t>(ms) : 0;
    int (*idle)() = port->pThreadSettings ? port->pThreadSettings->pfnIdle : nullptr;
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
    Look(d, nullptr);
    return d->nLineErrors & 0x1E;
}

int ComClearLineStatus(CommPort* port)
{
    ComData* d = Data(port);
    Look(d, nullptr);
    d->nLineErrors = 0;
    return 0;
}

void CloseHandles(ComData* d)
{
    for (HANDLE* h : {&d->hReadDone, &d->hWriteDone})
        if (*h)
            CloseHandle(*h);
    if (d->h && d->h != INVALID_HANDLE_VALUE)
        CloseHandle(d->h);
    d->h = nullptr;
    d->hReadDone = d->hWriteDone = nullptr;
}

int ComClose(CommPort* port)
{
    int status = 0;
    if (ComData* d = Data(port)) {
        PurgeComm(d->h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        if (d->bHaveSaved)
            SetCommState(d->h, &d->saved);
        CloseHandles(d);
        std::free(d);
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
};

}  // namespace

CommPort* OpenComPort(int port, long baud, int parity, int dataBits, int stopBits)
{
    CommPort* p = AllocatePort();
    if (!p)
        return OutOfMemoryPort();
    InitPort(p);
    ComData* d = static_cast<ComData*>(g_pfnCommAllocate(1, sizeof(ComData)));
    if (!d) {
        FreePort(p);
        return OutOfMemoryPort();
    }
    CommThreadSettings* ts = p->pThreadSettings;
    p->nPortNumber = port;
    d->nRxQueueSize = ts->nRxQueueSize;
    d->nTxQueueSize = ts->nTxQueueSize;
    p->nStatus = 0;

    auto failOpen = [&](int status, DWORD err) {
        CloseHandles(d);
        std::free(d);
        p->nStatus = status;
        p->nSysError = static_cast<int>(err);
        return p;
    };

    if (port < 0 || port >= kComPortLimit)
        return failOpen(COMM_INVALID_PORT, 0);
    std::wstring path = Widen(ComDevicePath(port));
    if (path.empty())
        return failOpen(COMM_NO_8250, ERROR_FILE_NOT_FOUND);
    if (path.size() >= sizeof(d->szPath) / sizeof(d->szPath[0]))
        return failOpen(COMM_NO_8250, ERROR_INVALID_NAME);
    std::wmemcpy(d->szPath, path.c_str(), path.size() + 1);

    // No sharing: a port another program holds is reported in use.
    d->h = CreateFileW(d->szPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, kWin32OpenExisting, FILE_FLAG_OVERLAPPED,
                       nullptr);
    if (d->h == INVALID_HANDLE_VALUE) {
        d->h = nullptr;
        DWORD e = GetLastError();
        return failOpen(StatusFromWin32(e), e);
    }
    d->hReadDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d->hWriteDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!d->hReadDone || !d->hWriteDone)
        return failOpen(COMM_NO_MEMORY, GetLastError());
    SetupComm(d->h, d->nRxQueueSize, d->nTxQueueSize);
    d->saved.DCBlength = sizeof d->saved;
    d->bHaveSaved = GetCommState(d->h, &d->saved) ? 1 : 0;
    if (!d->bHaveSaved) {
        DWORD e = GetLastError();
        return failOpen(StatusFromWin32(e), e);
    }
    // Reads return at once with what has arrived; a write may take its time.
    COMMTIMEOUTS to = {};
    to.ReadIntervalTimeout = MAXDWORD;
    to.WriteTotalTimeoutConstant = kWriteWaitMs;
    SetCommTimeouts(d->h, &to);
    PurgeComm(d->h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);

    DCB t = d->saved;
    t.fBinary = TRUE;
    t.fOutxCtsFlow = t.fOutxDsrFlow = FALSE;
    t.fDtrControl = DTR_CONTROL_ENABLE;
    t.fRtsControl = RTS_CONTROL_ENABLE;
    t.fDsrSensitivity = FALSE;
    t.fOutX = t.fInX = FALSE;
    t.fErrorChar = t.fNull = FALSE;
    t.fAbortOnError = FALSE;
    t.XonChar = 0x11;
    t.XoffChar = 0x13;
    t.XonLim = static_cast<WORD>(d->nRxQueueSize / 4);
    t.XoffLim = static_cast<WORD>(d->nRxQueueSize / 4);
    t.BaudRate = CBR_19200;
    t.ByteSize = 8;
    t.Parity = NOPARITY;
    t.StopBits = ONESTOPBIT;
    if (!SetCommState(d->h, &t)) {
        DWORD e = GetLastError();
        return failOpen(StatusFromWin32(e), e);
    }
    d->line.DCBlength = sizeof d->line;
    if (!GetCommState(d->h, &d->line))
        d->line = t;

    p->pDriverData = d;
    ComSetParameters(p, baud, parity, dataBits, stopBits);
    SetPortOps(p, kComPortOps);
    return p;
}
