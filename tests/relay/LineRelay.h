#pragma once
// A serial line for tests and benchmarks: a pseudo-terminal whose slave a
// driver under test opens (directly, or as a COM port Wine maps to it), and
// behind it one of
//   - the simulator's instrument, answering every command at once (not at
//     its next 100 ms step), optionally never answering master data records
//     (the end record is answered: the wizard waits for that answer);
//   - another device (qylsim-pty's terminal), whose speed follows the line's;
//   - a second pseudo-terminal, the far end a test holds (a Windows test
//     opens it as another COM port).
// Bytes can be paced at the line's baud rate (10 bits a byte, each direction
// after the byte before it), as on a real wire. A control terminal takes
// one command a line: "hangup" (the line goes away, as an adapter pulled
// out, and comes back as a new terminal under the same link; "ok" once it
// has), "line?" (the line's settings as its terminal holds them) and
// "ixon 1" or "ixon 0" (software flow control as the system had it).
#include <chrono>
#include <functional>
#include <string>

struct CLineRelayOptions {
    enum Far { INSTRUMENT, DEVICE, PAIR };
    Far far = INSTRUMENT;
    bool bSilentMaster = false;  // INSTRUMENT: no reply to a master record line
    std::string strDevice;       // DEVICE
    bool bPace = true;           // no faster than the line's baud rate
    std::string strLink;         // symbolic link to the line's terminal (may be empty)
    std::string strPairLink;     // PAIR: link to the far end's terminal
    std::string strControlLink;  // link to the control terminal (may be empty)
    // INSTRUMENT: it power-cycles itself as qylsim-pty --auto-power-cycle
    // does, and reports these versions once upgraded (empty: the old ones).
    bool bAutoPowerCycle = false;
    std::string strUpgradeMaster, strUpgradeSlave;
    // Told, on the relay's thread, when a record line ('S' master, '@'
    // slave) begins to arrive from the driver's side, with the bytes that
    // came from that side before it (so a stream's mean line length).
    std::function<void(char kind, std::chrono::steady_clock::time_point at, long long bytesBefore)> onRecordLine;
};

class CLineRelay {
public:
    CLineRelay();
    ~CLineRelay();
    CLineRelay(const CLineRelay&) = delete;
    CLineRelay& operator=(const CLineRelay&) = delete;

    // Makes the terminals and links; false with `why`.
    bool Open(const CLineRelayOptions& options, std::string& why);
    // Relays until Stop (from another thread or a signal handler).
    void Run();
    void Stop();

    const std::string& LinePath() const;     // the terminal the driver opens
    const std::string& PairPath() const;     // PAIR: the far end's terminal
    const std::string& ControlPath() const;  // the control terminal

private:
    struct CState;
    CState* m_p;
};
