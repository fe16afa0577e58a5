#include "transport/ComPort.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Format.h"
#include "transport/ComPortOpen.h"
#include "transport/UucpLock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr tcflag_t kMarkSpace = CMSPAR;  // with PARODD mark, without it space

// Driver data; zero-filled plain data, freed with the port.
struct ComData {
    unsigned nRxQueueSize;   // bytes
    unsigned nTxQueueSize;   // bytes
    struct termios line;     // the settings in force (read back after every change)
    struct termios saved;    // as found at open, restored at close
    int nLineErrors;         // accumulated overrun/parity/framing/break bits
    int bHaveCounts;         // the device keeps error counters
    struct serial_icounter_struct counts;  // counters at the latest look
    int nXonLimit;           // bytes; kept for the dump, termios has no such limit
    int nXoffLimit;          // bytes
    int fd;
    char szPath[PATH_MAX];
    char szLockPath[PATH_MAX];  // our UUCP lock file; empty when we hold none
    int bLowLatencySet;         // we switched the device to low latency
    int bTxSeenEmpty;           // TxUsed found the queue empty and nothing was written since
    int wakeFd;                 // eventfd a waiting WaitReceive is woken through; -1 none
    int bHungUp;                // the device reported a hang-up: waits no longer watch it
};

ComData* Data(CommPort* port) { return static_cast<ComData*>(port->pDriverData); }

// The one place where a system error becomes a port status.
int StatusFromErrno(int err)
{
    switch (err) {
    case EBUSY:
    case EWOULDBLOCK:
    case EACCES:
    case EPERM:
        return COMM_IN_USE;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return COMM_NO_8250;
    case ENOMEM:
        return COMM_NO_MEMORY;
    case ENOTTY:
    case ENOSYS:
    case EOPNOTSUPP:
        return COMM_NOT_SUPPORTED;
    default:
        return COMM_GENERAL_ERROR;
    }
}

// On a port that is open, these mean the device went away (a USB adapter
// pulled out, the far end of a pty closed): nothing will get through again.
bool IsLineGoneErrno(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

// A failure of an operation on the open port.
int Fail(CommPort* port, int err)
{
    port->nSysError = err;
    port->nStatus = IsLineGoneErrno(err) ? COMM_LINE_GONE : StatusFromErrno(err);
    return port->nStatus;
}

// The tty was hung up: reads find nothing for ever and every other call
// fails with EIO, so the line is reported gone at once.
bool HungUp(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

int Store(CommPort* port, int status)
{
    port->nStatus = status;
    return status;
}

int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

int SetAttributes(int fd, const struct termios& t)
{
    int r;
    do {
        r = tcsetattr(fd, TCSANOW, &t);
    } while (r < 0 && errno == EINTR);
    return r;
}

int GetAttributes(int fd, struct termios& t)
{
    int r;
    do {
        r = tcgetattr(fd, &t);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Adds the error counts the device gained since the latest look.
void UpdateLineErrors(ComData* d)
{
    if (!d->bHaveCounts)
        return;
    struct serial_icounter_struct now;
    std::memset(&now, 0, sizeof(now));
    if (Ioctl(d->fd, TIOCGICOUNT, &now) < 0)
        return;
    if (now.overrun != d->counts.overrun || now.buf_overrun != d->counts.buf_overrun)
        d->nLineErrors |= 0x02;
    if (now.parity != d->counts.parity)
        d->nLineErrors |= 0x04;
    if (now.frame != d->counts.frame)
        d->nLineErrors |= 0x08;
    if (now.brk != d->counts.brk)
        d->nLineErrors |= 0x10;
    d->counts = now;
}

speed_t SpeedCode(long baud)
{
    static const struct { long baud; speed_t code; } kSpeeds[] = {
        {50, B50},     {75, B75},     {110, B110},     {134, B134},     {150, B150},
        {200, B200},   {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},
        {2400, B2400}, {4800, B4800}, {9600, B9600},   {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200},
    };
    for (const auto& s : kSpeeds)
        if (s.baud == baud)
            return s.code;
    return B0;
}

const char* SpeedText(speed_t code)
{
    switch (code) {
    case B50: return "50";       case B75: return "75";       case B110: return "110";
    case B134: return "134";     case B150: return "150";     case B200: return "200";
    case B300: return "300";     case B600: return "600";     case B1200: return "1200";
    case B1800: return "1800";   case B2400: return "2400";   case B4800: return "4800";
    case B9600: return "9600";   case B19200: return "19200"; case B38400: return "38400";
    case B57600: return "57600"; case B115200: return "115200";
    default: return "other";
    }
}

// Applies `wanted` and reads it back. Fields the device refused are reported
// with their own code and the previous settings are put back.
int ApplyLine(CommPort* port, const struct termios& wanted)
{
    ComData* d = Data(port);
    if (SetAttributes(d->fd, wanted) < 0) {
        int err = errno;
        SetAttributes(d->fd, d->line);
        return Fail(port, err);
    }
    struct termios got;
    if (GetAttributes(d->fd, got) < 0)
        return Fail(port, errno);
    int status = COMM_SUCCESS;
    const tcflag_t parityBits = PARENB | PARODD | kMarkSpace;
    if (cfgetospeed(&got) != cfgetospeed(&wanted) || cfgetispeed(&got) != cfgetispeed(&wanted))
        status = COMM_ILLEGAL_BAUD;
    else if ((got.c_cflag & parityBits) != (wanted.c_cflag & parityBits))
        status = COMM_ILLEGAL_PARITY;
    else if ((got.c_cflag & CSTOPB) != (wanted.c_cflag & CSTOPB))
        status = COMM_ILLEGAL_STOP_BITS;
    else if ((got.c_cflag & CSIZE) != (wanted.c_cflag & CSIZE))
        status = COMM_ILLEGAL_WORD_LENGTH;
    if (status != COMM_SUCCESS) {
        SetAttributes(d->fd, d->line);
        return Store(port, status);
    }
    d->line = got;
    return port->nStatus;
}

// 0, or the errno of a device that refused (a pseudo-terminal has no modem
// lines: ENOTTY).
int ModemLine(int fd, int bit, int on)
{
    return Ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) < 0 ? errno : 0;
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
    if (baud > 115200)
        return Store(port, COMM_ILLEGAL_BAUD);
    ComData* d = Data(port);
    struct termios t = d->line;
    tcflag_t parityFlags;
    switch (parity) {
    case 'E': case 'e': parityFlags = PARENB; break;
    case 'O': case 'o': parityFlags = PARENB | PARODD; break;
    case 'M': case 'm': parityFlags = PARENB | PARODD | kMarkSpace; break;
    case 'S': case 's': parityFlags = PARENB | kMarkSpace; break;
    case 'N': case 'n': parityFlags = 0; break;
    default: return Store(port, COMM_ILLEGAL_PARITY);
    }
    if (stopBits != 1 && stopBits != 2)
        return Store(port, COMM_ILLEGAL_STOP_BITS);
    tcflag_t size;
    switch (dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return Store(port, COMM_ILLEGAL_WORD_LENGTH);
    }
    speed_t code = SpeedCode(baud);
    if (code == B0)
        return Store(port, COMM_ILLEGAL_BAUD);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | kMarkSpace | CSTOPB);
    t.c_cflag |= size | parityFlags | (stopBits == 2 ? CSTOPB : 0);
    return ApplyLine(port, t);
}

int ComSetXonXoff(CommPort* port, int on)
{
    struct termios t = Data(port)->line;
    if (on)
        t.c_iflag |= IXON | IXOFF;
    else
        t.c_iflag &= ~(IXON | IXOFF);
    t.c_iflag &= ~IXANY;
    return ApplyLine(port, t);
}

int ComSetRtsCts(CommPort* port, int on)
{
    ComData* d = Data(port);
    struct termios t = d->line;
    if (on)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    int r = ApplyLine(port, t);
    if (!on)
        ModemLine(d->fd, TIOCM_RTS, 0);
    return r;
}

// The tty layer has no DSR output flow control: "on" asserts DTR and says the
// handshake is not supported; "off" releases DTR as the other drivers do.
// The answer is not latched: the port itself works, and a latched status
// would fail every later write.
int ComSetDtrDsr(CommPort* port, int on)
{
    ComData* d = Data(port);
    ModemLine(d->fd, TIOCM_DTR, on);
    if (on)
        return COMM_NOT_SUPPORTED;
    return port->nStatus;
}

// A line the device refuses to set is said, not claimed; it is latched only
// when the device has gone (the port itself may work without modem lines).
int SetOutputLine(CommPort* port, int bit, int on)
{
    int err = ModemLine(Data(port)->fd, bit, on);
    if (err == 0)
        return 0;
    if (IsLineGoneErrno(err))
        return Fail(port, err);
    port->nSysError = err;
    return StatusFromErrno(err);
}

int ComSetDtr(CommPort* port, int on) { return SetOutputLine(port, TIOCM_DTR, on); }

int ComSetRts(CommPort* port, int on) { return SetOutputLine(port, TIOCM_RTS, on); }

int ComTxUsed(CommPort* port)
{
    ComData* d = Data(port);
    UpdateLineErrors(d);
    int queued = 0;
    if (Ioctl(d->fd, TIOCOUTQ, &queued) < 0)
        return Fail(port, errno);
    // Only our writes fill the queue, so "empty" holds until the next one:
    // the write that follows the ready check need not ask again.
    d->bTxSeenEmpty = queued == 0;
    return queued;
}

int ComRxUsed(CommPort* port)
{
    ComData* d = Data(port);
    UpdateLineErrors(d);
    int received = 0;
    if (Ioctl(d->fd, FIONREAD, &received) < 0)
        return Fail(port, errno);
    return received;
}

// The kernel's queues are larger than ours; a free count never goes negative,
// where it would read as a failure.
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
    if (tcflush(Data(port)->fd, TCOFLUSH) < 0)
        return Fail(port, errno);
    return port->nStatus;
}

int ComWriteBlock(CommPort* port, const char* data, unsigned count)
{
    ComData* d = Data(port);
    int queued = 0;
    if (!d->bTxSeenEmpty) {
        UpdateLineErrors(d);
        if (Ioctl(d->fd, TIOCOUTQ, &queued) < 0)
            queued = 0;
    }
    d->bTxSeenEmpty = 0;
    unsigned room = queued >= static_cast<int>(d->nTxQueueSize)
                        ? 0
                        : d->nTxQueueSize - static_cast<unsigned>(queued);
    unsigned todo = std::min(count, room);
    unsigned done = 0;
    while (done < todo) {
        ssize_t n = write(d->fd, data + done, todo - done);
        if (n > 0) {
            done += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            port->nSysError = errno;
            UpdateLineErrors(d);
            if (IsLineGoneErrno(errno)) {
                port->dwCount = done;
                return Store(port, COMM_LINE_GONE);
            }
        }
        break;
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
    UpdateLineErrors(d);
    port->dwCount = 0;
    if (capacity == 0)
        return COMM_BUFFER_EMPTY;
    for (;;) {
        ssize_t n = read(d->fd, buffer, capacity);
        if (n > 0) {
            port->dwCount = static_cast<unsigned>(n);
            return 0;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            const int err = errno;
            UpdateLineErrors(d);
            port->nSysError = err;
            if (IsLineGoneErrno(err))
                return Store(port, COMM_LINE_GONE);
        } else if (n == 0 && HungUp(d->fd)) {
            port->nSysError = 0;  // a hang-up has no error number
            return Store(port, COMM_LINE_GONE);
        }
        return COMM_BUFFER_EMPTY;
    }
}

// Wakes a ppoll through the eventfd when the caller's event is set.
struct CWakeThroughFd : CEventListener {
    int fd;
    bool bFired = false;
    explicit CWakeThroughFd(int f) : fd(f) {}
    void EventSet() override
    {
        uint64_t one = 1;
        bFired = true;
        ssize_t r = write(fd, &one, sizeof(one));
        (void)r;  // a full counter is still readable, which is all we need
    }
};

int ComWaitReceive(CommPort* port, CEvent* wake, uint32_t deadline)
{
    ComData* d = Data(port);
    if (!wake || d->wakeFd < 0)
        return DefaultPortOps().WaitReceive(port, wake, deadline);
    CWakeThroughFd listener(d->wakeFd);
    wake->AddListener(&listener);
    int result = 0;
    if (!wake->TryWait()) {
        for (;;) {
            // A deadline already reached still looks once, without waiting.
            int64_t ns = std::max<int64_t>(0, Clock().RealUntil(deadline).count());
            struct pollfd fds[2] = {{d->wakeFd, POLLIN, 0}, {d->fd, POLLIN, 0}};
            // A hung-up device stays "ready" for ever; only the wake-up counts then.
            nfds_t count = d->bHungUp ? 1 : 2;
            struct timespec limit = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            int r = ppoll(fds, count, &limit, nullptr);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                port->nSysError = errno;
                wake->WaitUntil(deadline);
                break;
            }
            if (r == 0) {
                TimedOutAt(deadline);
                break;
            }
            if (fds[0].revents) {
                wake->TryWait();
                break;
            }
            // A hung-up line reads as "ready" at every look; only bytes still
            // held count then, and later waits watch the wake-up alone.
            if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                int held = 0;
                if (Ioctl(d->fd, FIONREAD, &held) == 0 && held > 0) {
                    result = 1;
                    break;
                }
                d->bHungUp = 1;
                continue;
            }
            result = 1;
            break;
        }
    }
    wake->RemoveListener(&listener);
    if (listener.bFired) {
        uint64_t count;
        ssize_t r = read(d->wakeFd, &count, sizeof(count));
        (void)r;
    }
    return result;
}

int ComDump(CommPort* port, CommDumpLineFn line)
{
    if (!line)
        return Store(port, COMM_INVALID_PARAMETER);
    ComData* d = Data(port);
    UpdateLineErrors(d);
    const struct termios& t = d->line;
    const char* parity = "none";
    if (t.c_cflag & PARENB) {
        if (t.c_cflag & kMarkSpace)
            parity = (t.c_cflag & PARODD) ? "mark" : "space";
        else
            parity = (t.c_cflag & PARODD) ? "odd" : "even";
    }
    int bits = 8;
    switch (t.c_cflag & CSIZE) {
    case CS5: bits = 5; break;
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    default: break;
    }
    int txUsed = 0, rxUsed = 0, modem = 0;
    bool haveTx = Ioctl(d->fd, TIOCOUTQ, &txUsed) == 0;
    bool haveRx = Ioctl(d->fd, FIONREAD, &rxUsed) == 0;
    bool haveModem = Ioctl(d->fd, TIOCMGET, &modem) == 0;

    line(Format("Port: COM%d on %s", port->nPortNumber + 1, d->szPath).c_str());
    line(Format("Speed: %s baud, %d data bits, parity %s, %d stop bit%s",
                SpeedText(cfgetospeed(&t)), bits, parity, (t.c_cflag & CSTOPB) ? 2 : 1,
                (t.c_cflag & CSTOPB) ? "s" : "").c_str());
    line(Format("Flow control: XON/XOFF %s (XON 0x%02X, XOFF 0x%02X, limits %d/%d), "
                "RTS/CTS %s",
                (t.c_iflag & IXON) ? "on" : "off", t.c_cc[VSTART], t.c_cc[VSTOP],
                d->nXonLimit, d->nXoffLimit, (t.c_cflag & CRTSCTS) ? "on" : "off").c_str());
    if (haveModem)
        line(Format("Modem lines: DTR %s, RTS %s, CTS %s, DSR %s, RI %s, DCD %s",
                    (modem & TIOCM_DTR) ? "on" : "off", (modem & TIOCM_RTS) ? "on" : "off",
                    (modem & TIOCM_CTS) ? "on" : "off", (modem & TIOCM_DSR) ? "on" : "off",
                    (modem & TIOCM_RI) ? "on" : "off", (modem & TIOCM_CD) ? "on" : "off")
                 .c_str());
    else
        line("Modem lines: not available on this device");
    line(haveTx ? Format("Transmit queue: %d of %u bytes used", txUsed, d->nTxQueueSize).c_str()
                : "Transmit queue: count not available");
    line(haveRx ? Format("Receive queue: %d of %u bytes used", rxUsed, d->nRxQueueSize).c_str()
                : "Receive queue: count not available");
    int e = d->nLineErrors;
    line(Format("Line errors:%s%s%s%s%s%s", e ? "" : " none", (e & 0x02) ? " overrun" : "",
                (e & 0x04) ? " parity" : "", (e & 0x08) ? " framing" : "",
                (e & 0x10) ? " break" : "", d->bHaveCounts ? "" : " (not counted by this device)")
             .c_str());
    line(Format("Status: %d (%s)", port->nStatus, CommStatusText(port->nStatus)).c_str());
    return 0;
}

int ComSendBreak(CommPort* port, int ms)
{
    ComData* d = Data(port);
    if (Ioctl(d->fd, TIOCSBRK, nullptr) < 0)
        return Fail(port, errno);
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
    Ioctl(d->fd, TIOCCBRK, nullptr);
    return result;
}

int ComModemStatus(CommPort* port)
{
    int bits = 0;
    if (Ioctl(Data(port)->fd, TIOCMGET, &bits) < 0)
        return Fail(port, errno);
    int status = 0;
    if (bits & TIOCM_CTS) status |= 0x10;
    if (bits & TIOCM_DSR) status |= 0x20;
    if (bits & TIOCM_RI) status |= 0x40;
    if (bits & TIOCM_CD) status |= 0x80;
    return status;
}

int ComLineStatus(CommPort* port)
{
    ComData* d = Data(port);
    UpdateLineErrors(d);
    return d->nLineErrors & 0x1E;
}

int ComClearLineStatus(CommPort* port)
{
    ComData* d = Data(port);
    UpdateLineErrors(d);
    d->nLineErrors = 0;
    return 0;
}

// Asks the UART driver to hand over received bytes at once instead of
// batching them; what the device had is put back at close. Devices without
// the setting (a pty, most USB adapters' older drivers) are left as they are.
void RequestLowLatency(ComData* d)
{
    struct serial_struct info;
    std::memset(&info, 0, sizeof(info));
    if (Ioctl(d->fd, TIOCGSERIAL, &info) < 0 || (info.flags & ASYNC_LOW_LATENCY))
        return;
    info.flags |= ASYNC_LOW_LATENCY;
    d->bLowLatencySet = Ioctl(d->fd, TIOCSSERIAL, &info) == 0;
}

void RestoreLatency(ComData* d)
{
    if (!d->bLowLatencySet)
        return;
    struct serial_struct info;
    std::memset(&info, 0, sizeof(info));
    if (Ioctl(d->fd, TIOCGSERIAL, &info) == 0) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        Ioctl(d->fd, TIOCSSERIAL, &info);
    }
    d->bLowLatencySet = 0;
}

void ReleaseDevice(ComData* d)
{
    RestoreLatency(d);
    flock(d->fd, LOCK_UN);
    Ioctl(d->fd, TIOCNXCL, nullptr);
}

void ReleaseLockFile(ComData* d)
{
    if (d->szLockPath[0])
        ReleaseUucpLock(d->szLockPath);
    d->szLockPath[0] = '\0';
}

int ComClose(CommPort* port)
{
    ComData* d = Data(port);
    int status = 0;
    if (d) {
        ComSetDtr(port, 0);
        ComSetRts(port, 0);
        SetAttributes(d->fd, d->saved);
        ReleaseDevice(d);
        if (close(d->fd) < 0 && errno != EINTR) {
            port->nSysError = errno;
            status = StatusFromErrno(errno);
        }
        ReleaseLockFile(d);
        if (d->wakeFd >= 0)
            close(d->wakeFd);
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
    .WaitReceive = ComWaitReceive,
};

}  // namespace

CommPort* OpenComPort(int port, long baud, int parity, int dataBits, int stopBits)
{
    ComOpening o = BeginComOpen(port, sizeof(ComData), PATH_MAX, ENOENT, ENAMETOOLONG);
    CommPort* p = o.pPort;
    ComData* d = static_cast<ComData*>(o.pData);
    if (!d)
        return p;
    d->nRxQueueSize = p->pThreadSettings->nRxQueueSize;
    d->nTxQueueSize = p->pThreadSettings->nTxQueueSize;
    d->fd = -1;
    d->wakeFd = -1;
    std::memcpy(d->szPath, o.strPath.c_str(), o.strPath.size() + 1);
    const std::string& path = o.strPath;

    // A failed open keeps the default entries; the default Close frees the port.
    auto failOpen = [&](int status, int err) {
        if (d->fd >= 0) {
            ReleaseDevice(d);
            close(d->fd);
        }
        ReleaseLockFile(d);
        std::free(d);
        p->nStatus = status;
        p->nSysError = err;
        return p;
    };

    // Other serial programs learn from the UUCP lock that the port is taken,
    // and we learn it from theirs. Without a writable lock folder the flock
    // and TIOCEXCL below still keep a second user out. A missing device is
    // reported as missing, whatever a lock says.
    struct stat st;
    std::string lockPath = stat(d->szPath, &st) == 0 ? UucpLockPath(UucpLockDir(), path) : std::string();
    if (!lockPath.empty() && lockPath.size() < sizeof(d->szLockPath)) {
        int owner = 0;
        switch (AcquireUucpLock(lockPath, &owner)) {
        case UUCP_LOCKED:
            std::memcpy(d->szLockPath, lockPath.c_str(), lockPath.size() + 1);
            break;
        case UUCP_IN_USE:
            p->nOwnerPid = owner;
            return failOpen(COMM_IN_USE, EWOULDBLOCK);  // as when the flock is held
        case UUCP_NO_LOCK:
            break;
        }
    }

    do {
        d->fd = open(d->szPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (d->fd < 0 && errno == EINTR);
    if (d->fd < 0)
        return failOpen(StatusFromErrno(errno), errno);
    // root passes TIOCEXCL, so the lock is what keeps a second user out.
    int r;
    do {
        r = flock(d->fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return failOpen(StatusFromErrno(errno), errno);
    if (!isatty(d->fd))
        return failOpen(COMM_NO_8250, ENOTTY);
    Ioctl(d->fd, TIOCEXCL, nullptr);
    RequestLowLatency(d);
    if (GetAttributes(d->fd, d->saved) < 0)
        return failOpen(StatusFromErrno(errno), errno);

    // Raw bytes both ways, no parity check, no flow control, reads that
    // return at once with what has arrived.
    struct termios t = d->saved;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IXON |
                   IXOFF | IXANY | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~CRTSCTS;
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    d->nXonLimit = static_cast<int>(d->nRxQueueSize / 4);
    d->nXoffLimit = static_cast<int>(d->nRxQueueSize / 4);
    if (SetAttributes(d->fd, t) < 0 || GetAttributes(d->fd, d->line) < 0) {
        int err = errno;
        SetAttributes(d->fd, d->saved);
        return failOpen(StatusFromErrno(err), err);
    }
    int tiocm = TIOCM_DTR | TIOCM_RTS;
    Ioctl(d->fd, TIOCMBIS, &tiocm);
    std::memset(&d->counts, 0, sizeof(d->counts));
    d->bHaveCounts = Ioctl(d->fd, TIOCGICOUNT, &d->counts) == 0;

    // Without it waits fall back to the default: the line is read once a cycle.
    d->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    p->pDriverData = d;
    ComSetParameters(p, baud, parity, dataBits, stopBits);

    SetPortOps(p, kComPortOps);
    return p;
}

std::string ComSysErrorText(int sysError) { return std::strerror(sysError); }
