#pragma once
// Shared pieces of the transport tests: a private profile and log folder, a
// pseudo-terminal pair standing in for a serial line, and a scripted port.
#include "transport/CommPort.h"

#include <deque>
#include <string>
#include <termios.h>

// Temporary folder that holds this run's profile and log.
const std::string& TestHome();

// One pseudo-terminal pair. The slave path is what a COM index is pointed
// at; the master end plays the instrument.
class CPty {
public:
    CPty();
    ~CPty();
    CPty(const CPty&) = delete;
    CPty& operator=(const CPty&) = delete;

    const std::string& SlavePath() const { return m_strSlave; }
    int Master() const { return m_nMaster; }
    int Slave() const { return m_nSlave; }  // kept open so the line never hangs up
    void PointComAt(int port) const;        // "COM<port+1> Device" = slave path
    void Send(const std::string& bytes) const;
    // Bytes that arrive at the master within `ms` real milliseconds, stopping
    // early once `expected` bytes are there.
    std::string Receive(size_t expected, int ms = 2000) const;
    struct termios LineSettings() const;
    // The instrument's end goes away, as a USB adapter pulled out: the
    // slave end hangs up.
    void CloseMaster();

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlave;
};

// Polls ReadBlock until bytes arrive or `ms` real milliseconds pass.
std::string ReadArrived(CommPort* port, size_t expected, int ms = 2000);

// A driver whose reads hand out scripted chunks and whose writes are kept.
struct CScriptedDriver {
    std::deque<std::string> chunks;  // one chunk per ReadBlock (split at capacity)
    std::string written;
    int txUsed = 0;                  // what TxUsed answers
    int readBlockCalls = 0;
    int setParametersCalls = 0;
    long lastBaud = 0;
    int lastOpenPort = -1;
    long lastOpenBaud = 0;
    int lastOpenParity = 0, lastOpenDataBits = 0, lastOpenStopBits = 0;
};
extern CScriptedDriver g_Script;
CommPort* OpenScriptedPort(int port, long baud, int parity, int dataBits, int stopBits);

// Entire content of a file, empty when it cannot be read.
std::string FileText(const std::string& path);
