#pragma once
// The port connection: opens the chosen port through the installed driver,
// writes one command text at a time and cuts received bytes into reply
// lines, tracing both into the log outside record streaming. The object is
// also the link engine's lock; every driver call is made under it so the
// user-interface thread and the link thread never reach the driver at once.
// How bytes become lines: docs/protocol.md, "How bytes become lines".
#include "platform/CriticalSection.h"
#include "transport/CommPort.h"
#include "transport/ComPortSetup.h"

#include <cstdint>
#include <string>

class CEvent;

class CSerialConnection : public CCriticalSection {
public:
    // baud: the instrument's application answers at this speed (the master's
    // boot loader and flash monitor at 115200).
    static constexpr int kApplicationSpeed = 19200;

    CSerialConnection();
    ~CSerialConnection() override;  // does not close the port

    virtual void SetSpeed(int baud);
    virtual void Close();
    virtual CommPort* Open();

    void SetPortNumber(int port);     // also stores "Serial Port"
    int GetPortNumber() const { return m_nPort; }
    int GetSpeed() const { return m_nSpeed; }
    int IsOpen();
    int IsReadyToSend();
    // 1 written, 0 not. A line the port takes only in part counts as
    // written: its rest goes out next (ContinueWrite), before any other byte,
    // so the instrument never gets the first part twice.
    int WriteLine(const char* text);
    // 1 when nothing of an earlier line is left to go out; otherwise writes
    // what the port takes of the rest now. The link thread calls it each pass.
    int ContinueWrite();
    bool ReadLine(std::string& line);
    void Purge();
    // Link thread: waits until ReadLine has something to work on (bytes
    // arrived, or a reply already complete in the buffer), `wake` is set or
    // the clock reads `deadline` (tick, ms). 1 something to read, 0 not.
    // Holds no lock while it waits.
    int WaitReceive(CEvent& wake, uint32_t deadline);

    // What a freshly opened COM port does (the build's set-up); each port's
    // own settings amend it at every open (ComPortSetupFor).
    void SetPortSetup(const ComPortSetup& setup) { m_portSetup = setup; }
    // Status and errno of the open of the port now open, for messages that
    // say why; 0 while closed. Read from the user-interface thread while the
    // link thread opens.
    int LastOpenStatus() const;
    int LastOpenSysError() const;

    // 1 once the open port's driver found the line gone (hang-up, the device
    // removed): nothing will get through until the port is opened again.
    // 0 while a reopen is asked for.
    int IsLineGone();
    // The adapter may be back (a Retry): the link thread opens the port
    // afresh at its next pass, as a re-plugged adapter is a new device.
    // Any thread.
    void RequestReopen();
    // Link thread: closes and opens the port again if asked to; true then.
    bool ReopenIfAsked();
    // What took the line away, for the operator ("COM1 (/dev/ttyUSB0) went
    // away: ..."); empty while the line is there. Logged when first seen.
    std::string LineFault();
    // True while writes fail (not ready, or refused by the driver), with the
    // tick of the first of those failed in a row; false once one gets out.
    bool WritesFailing(uint32_t& since);
    // The open port's status latch; 0 while closed.
    int PortStatus();

    // Trace text: LF becomes backslash n, CR backslash r.
    static std::string TraceText(const std::string& text);

protected:
    int m_nPort;
    CommPort* m_pPort;
    std::string m_strRxBuffer;
    int m_bQuietTrace;
    int m_nSpeed;
    ComPortSetup m_portSetup;
    int m_nLastOpenStatus = 0;
    int m_nLastOpenSysError = 0;

private:
    bool HasBufferedReply() const;

    // Bytes the port took of `bytes` (all, some or none), -1 when it failed.
    int Push(const std::string& bytes);
    bool SendRest();  // under the lock: true once no rest is left

    void NoteLineState();  // under the lock, after each driver call
    void NoteWrite(bool ok);
    void ForgetLineState();

    std::string m_strLineFault;
    std::string m_strDevice;  // what the COM driver opened; empty for other drivers
    std::string m_strTxRest;  // the part of the last line the port has not taken yet
    bool m_bReopenAsked = false;
    bool m_bWriteFailing = false;
    uint32_t m_dwWriteFailingSince = 0;  // ms
};
