#pragma once
// The COM-port driver of this system (termios on Linux, the Win32
// communications functions on Windows); which device a COM index opens is
// ComDevices' business.
#include "transport/CommPort.h"
#include "transport/ComDevices.h"
#include "transport/ComPortSetup.h"

#include <string>

// The driver's open function (a PortOpenFn): both output lines asserted, no
// hardware flow control, software flow control as the system had it.
CommPort* OpenComPort(int port, long baud, int parity, int dataBits, int stopBits);
// The same open, then what `setup` asks (ComPortSetupFor adds the port's own
// settings). A port whose open failed is returned untouched, its status the
// cause. (A name of its own: `&OpenComPort` stays one PortOpenFn.)
CommPort* OpenComPortWith(int port, long baud, int parity, int dataBits, int stopBits, const ComPortSetup& setup);
// The system's text for a port's nSysError (errno, or a Win32 error code).
std::string ComSysErrorText(int sysError);
