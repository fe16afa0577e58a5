#include "transport/SerialConnection.h"

#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "transport/ComDevices.h"
#include "transport/ComPort.h"
#include "transport/SimulatedPort.h"

#include <algorithm>
#include <cstring>

namespace {

const char kSection[] = "Settings";
const char kPortKey[] = "Serial Port";

// A device that sends without terminator or marker must not grow the reply
// buffer without end; the newest bytes are the ones a reply can still end in.
constexpr size_t kMaxRxBuffer = 4096;  // bytes

// A dash counts only if the first one stands at index 0 to 3: "ab-1" has a marker, "12345-6" has
// none.
bool HasReplyMarker(const std::string& text)
{
    if (text.find_first_of(">$!+*\x03") != std::string::npos)
        return true;
    size_t dash = text.find('-');
    return dash != std::string::npos && dash <= 3;
}

}  // namespace

CSerialConnection::CSerialConnection()
    : m_nPort(0), m_pPort(nullptr), m_bQuietTrace(0), m_nSpeed(kApplicationSpeed)
{
}

CSerialConnection::~CSerialConnection() = default;

CommPort* CSerialConnection::Open()
{
    CSingleLock lock(*this);
    m_nPort = Profile().GetInt(kSection, kPortKey, m_nPort);
    Profile().WriteInt(kSection, kPortKey, m_nPort);

    PortOpenFn open = g_pfnOpenPort;
    bool comDriver = open == &OpenComPort;
    const ComPortSetup setup = ComPortSetupFor(m_nPort, m_portSetup);
    m_pPort = comDriver ? OpenComPortWith(m_nPort, m_nSpeed, 'N', 8, 1, setup) : open(0, m_nSpeed, 'N', 8, 1);
    if (m_pPort) {
        m_nLastOpenStatus = m_pPort->nStatus;
        m_nLastOpenSysError = m_pPort->nSysError;
    } else {
        m_nLastOpenStatus = COMM_GENERAL_ERROR;
        m_nLastOpenSysError = 0;
    }
    ForgetLineState();
    // The device of this open, for the message if the line goes away (by
    // then the device may be gone from the list of defaults).
    m_strDevice = comDriver ? ComDevicePath(m_nPort) : std::string();
    // Which device the run's traffic went through, beside the log's header.
    g_Log.EnsureOpen();
    if (!comDriver)
        g_Log.LogMessage("Port: %s", m_pPort ? "the simulator's mailbox (demo mode)"
                                             : "the simulator's mailbox could not be opened");
    else if (m_pPort && m_nLastOpenStatus == 0)
        g_Log.LogMessage("Port: COM%d (%s) at %d baud%s", m_nPort + 1, m_strDevice.c_str(), m_nSpeed,
                         setup.dtr != m_portSetup.dtr ? Format(", DTR kept raised (\"%s\")",
                                                               ComSettingKey(m_nPort, "Raise DTR").c_str()).c_str()
                                                      : "");
    else
        g_Log.LogMessage("Port: COM%d (%s) not opened: status %d (%s)", m_nPort + 1, m_strDevice.c_str(),
                         m_nLastOpenStatus, CommStatusText(m_nLastOpenStatus));
    return m_pPort;
}

void CSerialConnection::Close()
{
    CSingleLock lock(*this);
    if (m_pPort) {
        m_pPort->ops.Close(m_pPort);
        m_pPort = nullptr;
    }
    // A failure of this run must not be taken for the next run's, which may
    // be asked about before its own open has happened.
    m_nLastOpenStatus = 0;
    m_nLastOpenSysError = 0;
    ForgetLineState();
}

void CSerialConnection::ForgetLineState()
{
    m_strLineFault.clear();
    m_bWriteFailing = false;
    m_strTxRest.clear();
}

void CSerialConnection::NoteLineState()
{
    if (!m_pPort || m_pPort->nStatus != COMM_LINE_GONE || !m_strLineFault.empty())
        return;
    const int err = m_pPort->nSysError;
    m_strLineFault = Format("COM%d%s went away: %s", m_nPort + 1,
                            m_strDevice.empty() ? "" : (" (" + m_strDevice + ")").c_str(),
                            err ? ComSysErrorText(err).c_str() : "the device hung up");
    g_Log.EnsureOpen();
    g_Log.LogMessage("Serial line lost: %s", m_strLineFault.c_str());
}

// Only the first failure of a streak sets the time: failures at ticks 1000 and 1500 leave 1000,
// until a success ends the streak.
void CSerialConnection::NoteWrite(bool ok)
{
    if (ok) {
        m_bWriteFailing = false;
    } else if (!m_bWriteFailing) {
        m_bWriteFailing = true;
        m_dwWriteFailingSince = GetTickCount();
    }
    NoteLineState();
}

int CSerialConnection::IsLineGone()
{
    CSingleLock lock(*this);
    return !m_bReopenAsked && m_pPort && m_pPort->nStatus == COMM_LINE_GONE ? 1 : 0;
}

void CSerialConnection::RequestReopen()
{
    CSingleLock lock(*this);
    m_bReopenAsked = true;
}

bool CSerialConnection::ReopenIfAsked()
{
    CSingleLock lock(*this);
    if (!m_bReopenAsked)
        return false;
    m_bReopenAsked = false;
    Close();
    Open();
    g_Log.EnsureOpen();
    g_Log.LogMessage("Serial port opened again: COM%d%s, status %d (%s)", m_nPort + 1,
                     m_strDevice.empty() ? "" : (" (" + m_strDevice + ")").c_str(), m_nLastOpenStatus,
                     CommStatusText(m_nLastOpenStatus));
    return true;
}

std::string CSerialConnection::LineFault()
{
    CSingleLock lock(*this);
    return m_strLineFault;
}

// `since` has a meaning only when the result is true.
bool CSerialConnection::WritesFailing(uint32_t& since)
{
    CSingleLock lock(*this);
    since = m_dwWriteFailingSince;
    return m_bWriteFailing;
}

int CSerialConnection::PortStatus()
{
    CSingleLock lock(*this);
    return m_pPort ? m_pPort->nStatus : 0;
}

int CSerialConnection::LastOpenStatus() const
{
    CSingleLock lock(const_cast<CSerialConnection&>(*this));
    return m_nLastOpenStatus;
}

int CSerialConnection::LastOpenSysError() const
{
    CSingleLock lock(const_cast<CSerialConnection&>(*this));
    return m_nLastOpenSysError;
}

void CSerialConnection::SetSpeed(int baud)
{
    CSingleLock lock(*this);
    if (m_pPort && !IsSimulatedPortInstalled())
        m_pPort->ops.SetParameters(m_pPort, baud, 'N', 8, 1);
    m_nSpeed = baud;
}

// Takes effect at the next Open, which reads the number back from the profile. Numbers start at 0,
// so 2 is COM3.
void CSerialConnection::SetPortNumber(int port)
{
    m_nPort = port;
    Profile().WriteInt(kSection, kPortKey, port);
}

int CSerialConnection::IsOpen()
{
    return m_pPort != nullptr ? 1 : 0;
}

int CSerialConnection::IsReadyToSend()
{
    CSingleLock lock(*this);
    return m_pPort && IsTransmitEmpty(m_pPort) != 0 ? 1 : 0;
}

int CSerialConnection::Push(const std::string& bytes)
{
    const int saved = m_pPort->nStatus;
    const int rc = WriteString(m_pPort, bytes.c_str(), -1);
    if (rc == 0)
        return static_cast<int>(bytes.size());
    if (rc != COMM_BUFFER_FULL || saved < 0)
        return -1;
    // A queue that took only part of the line, or none of it yet, is no
    // broken line: the driver's latch would fail every later write, and the
    // rest could never follow.
    m_pPort->nStatus = saved;
    return static_cast<int>(std::min<size_t>(m_pPort->dwCount, bytes.size()));
}

bool CSerialConnection::SendRest()
{
    if (m_strTxRest.empty())
        return true;
    const int taken = IsReadyToSend() ? Push(m_strTxRest) : 0;
    if (taken > 0) {
        m_strTxRest.erase(0, static_cast<size_t>(taken));
        NoteWrite(true);
    }
    if (m_strTxRest.empty())
        return true;
    NoteWrite(false);
    return false;
}

int CSerialConnection::ContinueWrite()
{
    CSingleLock lock(*this);
    return !m_pPort || SendRest() ? 1 : 0;
}

int CSerialConnection::WriteLine(const char* text)
{
    int quiet;
    {
        CSingleLock lock(*this);
        // A line never starts in the middle of another one.
        if (!m_pPort || !SendRest() || !IsReadyToSend()) {
            NoteWrite(false);
            return 0;
        }
        const int taken = Push(text);
        if (taken < 0 || (taken == 0 && *text)) {
            NoteWrite(false);
            return 0;
        }
        m_strTxRest.assign(text + taken);
        NoteWrite(true);
        quiet = m_bQuietTrace;
    }
    if (!quiet) {
        g_Log.EnsureOpen();
        g_Log.LogMessage("TX: %s\n", TraceText(text).c_str());
    }
    return 1;
}

// Hands out at most one reply per call, and a CR wins over a marker: "OK\r>" gives "OK\r" now and
// ">" on the next call. Unfinished text stays buffered and the result is false.
bool CSerialConnection::ReadLine(std::string& line)
{
    line.clear();
    char buffer[128];
    std::memset(buffer, 0, sizeof(buffer));
    unsigned received;
    int quiet;
    {
        CSingleLock lock(*this);
        if (!m_pPort)
            return false;
        m_pPort->ops.ReadBlock(m_pPort, buffer, sizeof(buffer) - 1);
        received = m_pPort->dwCount;
        NoteLineState();
        // The flag is set from the user-interface thread too (Reset, the
        // clear-flash command): read it under the lock, with the bytes.
        quiet = m_bQuietTrace;
    }
    if (received > 0) {
        // Taken by length: a NUL (a UART often reads one while the instrument
        // powers up) is dropped, and the bytes after it are kept.
        for (unsigned i = 0; i < received && i < sizeof(buffer) - 1; ++i)
            if (buffer[i] != '\0')
                m_strRxBuffer += buffer[i];
        if (m_strRxBuffer.size() > kMaxRxBuffer)
            m_strRxBuffer.erase(0, m_strRxBuffer.size() - kMaxRxBuffer);
    }

    // With nothing but CR and LF the search yields npos, and erase then empties the buffer.
    m_strRxBuffer.erase(0, m_strRxBuffer.find_first_not_of("\r\n"));

    bool marker = HasReplyMarker(m_strRxBuffer);
    if (marker)
        line = m_strRxBuffer;

    size_t cr = m_strRxBuffer.find('\r');
    if (cr != std::string::npos) {
        line = m_strRxBuffer.substr(0, cr + 1);
        if (!quiet) {
            g_Log.EnsureOpen();
            g_Log.LogMessage("RX: %s\n", TraceText(line).c_str());
        }
        m_strRxBuffer.erase(0, cr + 1);
        return true;
    }
    if (marker) {
        m_strRxBuffer.clear();
        return true;
    }
    return false;
}

// Keep this in step with ReadLine: if it missed a complete reply, WaitReceive would sleep although
// the port has already handed those bytes over.
bool CSerialConnection::HasBufferedReply() const
{
    size_t start = m_strRxBuffer.find_first_not_of("\r\n");
    if (start == std::string::npos)
        return false;
    return m_strRxBuffer.find('\r', start) != std::string::npos || HasReplyMarker(m_strRxBuffer.substr(start));
}

int CSerialConnection::WaitReceive(CEvent& wake, uint32_t deadline)
{
    CommPort* port;
    {
        CSingleLock lock(*this);
        port = m_pPort;
    }
    // Only the link thread opens, closes and reads, so the port stays.
    if (!port) {
        // Waiting even without a port keeps a caller's loop from spinning.
        wake.WaitUntil(deadline);
        return 0;
    }
    if (HasBufferedReply())
        return 1;
    return port->ops.WaitReceive(port, &wake, deadline) > 0 ? 1 : 0;
}

void CSerialConnection::Purge()
{
    CSingleLock lock(*this);
    if (!m_pPort || IsSimulatedPortInstalled())
        return;
    // What the port has not taken of a line goes with the transmit queue.
    m_strTxRest.clear();
    if (IsReceiveEmpty(m_pPort) == 0)
        DrainReceive(m_pPort);
    if (m_pPort->ops.TxFree(m_pPort) != 0)
        m_pPort->ops.ClearTx(m_pPort);
}

// Writes CR and LF as visible two-character escapes, so that a reply's own line ends do not break
// up the log.
std::string CSerialConnection::TraceText(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}
