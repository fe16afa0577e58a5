#pragma once
// The port object every driver fills: plain data with a table of operations,
// integer status codes (0 or negative) and a status latch. A driver fills
// only the entries it provides; the rest answer "Function not supported".
#include <cstddef>
#include <cstdint>

struct CommPort;
class CEvent;

typedef void (*CommDumpLineFn)(const char* line);

struct CommPortOps {
    int (*ReadChar)(CommPort* port);
    int (*PeekChar)(CommPort* port);
    int (*WriteChar)(CommPort* port, int byte);
    int (*Close)(CommPort* port);
    int (*SetParameters)(CommPort* port, long baud, int parity, int dataBits, int stopBits);
    int (*SetXonXoff)(CommPort* port, int on);
    int (*SetRtsCts)(CommPort* port, int on);
    int (*SetDtrDsr)(CommPort* port, int on);
    int (*SetDtr)(CommPort* port, int on);
    int (*SetRts)(CommPort* port, int on);
    int (*TxFree)(CommPort* port);
    int (*TxUsed)(CommPort* port);
    int (*RxFree)(CommPort* port);
    int (*RxUsed)(CommPort* port);
    int (*ClearTx)(CommPort* port);
    int (*WriteBlock)(CommPort* port, const char* data, unsigned count);
    int (*ReadBlock)(CommPort* port, char* buffer, unsigned capacity);
    int (*Dump)(CommPort* port, CommDumpLineFn line);
    int (*SendBreak)(CommPort* port, int ms);
    int (*ModemStatus)(CommPort* port);
    int (*LineStatus)(CommPort* port);
    int (*ClearLineStatus)(CommPort* port);
    int (*Reserved)(CommPort* port);
    CommPort* (*ResetStatus)(CommPort* port);
    // Waits until received bytes are there to be read, `wake` is set (the
    // wait consumes it) or the clock reads `deadline` (a tick, ms): 1 bytes
    // are waiting, 0 woken, deadline reached or nothing known. The default
    // waits on `wake` alone, so a driver that cannot watch its line still
    // gets read once per deadline. Runs without the port connection's lock:
    // a driver touches only what no other entry changes.
    int (*WaitReceive)(CommPort* port, CEvent* wake, uint32_t deadline);
};

// Per-thread driver settings, created on first use.
struct CommThreadSettings {
    unsigned nRxQueueSize;  // bytes, 1050
    unsigned nTxQueueSize;  // bytes, 1050
    int (*pfnIdle)();       // called while SendBreak waits; negative ends the wait
};

struct CommPort {
    void* pDriverData;
    CommPort* pNext;        // process-wide list, newest first
    int nPortNumber;        // 0 is COM1; -1 for the out-of-memory port
    int nStatus;            // latch: latest failure, 0 after a good open
    unsigned dwCount;       // bytes moved by the latest block read or write
    CommPortOps ops;
    CommThreadSettings* pThreadSettings;
    int nSysError;          // errno behind the latest failure (0: none), for messages
    int nOwnerPid;          // "In use": the pid in the device's lock file (0: unknown)
};

enum CommStatus {
    COMM_SUCCESS = 0,
    COMM_GENERAL_ERROR = -1,
    COMM_INVALID_PORT = -2,
    COMM_IN_USE = -3,
    COMM_NO_MEMORY = -5,
    COMM_INVALID_PARAMETER = -7,
    COMM_BUFFER_EMPTY = -8,
    COMM_BUFFER_FULL = -9,
    COMM_NO_8250 = -14,
    COMM_NOT_SUPPORTED = -24,
    COMM_ILLEGAL_BAUD = -25,
    COMM_ILLEGAL_PARITY = -26,
    COMM_ILLEGAL_WORD_LENGTH = -27,
    COMM_ILLEGAL_STOP_BITS = -28,
    // The device went away after a good open (hang-up, EIO, ENXIO, the
    // adapter removed): nothing gets through until the port is opened again.
    COMM_LINE_GONE = -29,
};

// The system's name of a status code ("Success", "In use", ...).
const char* CommStatusText(int status);

typedef CommPort* (*PortOpenFn)(int port, long baud, int parity, int dataBits, int stopBits);

// The installed open function; OpenComPort until start-up chooses.
extern PortOpenFn g_pfnOpenPort;

// Port object life: a zero-filled port with every entry at its default,
// joined to the front of the port list (the first one registers the exit
// handler that closes every port still open).
CommPort* AllocatePort();       // null when memory is short
void InitPort(CommPort* port);  // defaults + list + thread settings
void UnlinkPort(CommPort* port);
void FreePort(CommPort* port);  // unlinks, then frees
CommPort* OutOfMemoryPort();    // the static port with number -1 and status -5
CommPort* FirstOpenPort();      // head of the list (tests, exit handler)
CommThreadSettings* ThreadSettings();
const CommPortOps& DefaultPortOps();  // the table a port starts with
// Puts a driver's table on the port: each entry the table leaves null keeps
// the default ("not supported", Close frees the port).
void SetPortOps(CommPort* port, const CommPortOps& ops);
// Allocator behind AllocatePort and the drivers' data blocks (zero-filling,
// calloc by default); tests replace it to exercise the out-of-memory paths.
extern void* (*g_pfnCommAllocate)(size_t count, size_t size);

// Helpers the port connection uses on any driver's port.
int WriteString(CommPort* port, const char* text, int terminator);
int IsTransmitEmpty(CommPort* port);
int IsReceiveEmpty(CommPort* port);
int DrainReceive(CommPort* port);
