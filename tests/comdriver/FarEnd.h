#pragma once
// The instrument's end of the line COM1 leads to, for the COM driver tests
// that run on both systems. Linux: a pseudo-terminal pair made here, COM1
// pointed at its slave. Windows under Wine: relay.sh maps COM1 to
// line-relay's terminal, COM2 to the far end of it and COM3 to its control.
#include <string>

struct CLineSettings {
    long nBaud = 0;
    int nDataBits = 0;
    char cParity = '?';
    int nStopBits = 0;
    int bXonXoff = 0;  // software flow control on the line
    int bRtsCts = 0;
};

class CFarEnd {
public:
    CFarEnd();
    ~CFarEnd();
    CFarEnd(const CFarEnd&) = delete;
    CFarEnd& operator=(const CFarEnd&) = delete;

    // False with the reason when this system has no such line here (the
    // test is then skipped).
    bool Ready(std::string& why) const;
    void Send(const std::string& bytes);
    // Bytes that arrive within `ms` real milliseconds, stopping once
    // `expected` are there.
    std::string Receive(size_t expected, int ms = 2000);
    // The settings the line's terminal holds now.
    bool Settings(CLineSettings& out);
    // Software flow control on the line before the driver opens it, as the
    // system had it.
    bool SetXonXoff(bool on);
    // The line goes away, as an adapter pulled out; the next open finds a
    // new one.
    bool HangUp();

    // Gives the line the modem lines a pseudo-terminal lacks, wired as a
    // loop-back plug (the double in ptymodem/), or takes them away again;
    // false where no double is there.
    bool GiveModemLines(bool on);
    // The output lines as the line has them while no driver holds it (read
    // through the loop-back); false when they cannot be read.
    bool OutputLines(bool& dtr, bool& rts);

    // Whether the driver keeps the system's software flow control at open
    // (Windows) or switches it off (Linux, raw termios).
    static bool DriverKeepsXonXoff();

private:
    struct CState;
    CState* m_p;
};
