#pragma once
// What a COM port does when it opens, beyond its speed and format: software
// flow control and the two output lines. Hardware flow control is always off
// at open. The drivers open with both lines asserted and software flow
// control as the system had it (the termios driver's raw line has it off);
// a set-up that asks otherwise is applied right after, through the port's
// own entries, so each build and each port differs only in this data.
enum class ComLine { Raised, Released };

struct ComPortSetup {
    bool bSoftwareFlowOff = false;  // XON/XOFF off both ways; false: as the system had it
    ComLine dtr = ComLine::Raised;
    ComLine rts = ComLine::Raised;
};

// All flow control off, DTR and RTS released: the build for the Qor line alone.
constexpr ComPortSetup kFlowReleasedSetup = {true, ComLine::Released, ComLine::Released};
