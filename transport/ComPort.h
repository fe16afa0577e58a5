#pragma once
// The COM-port driver of this system (termios on Linux, the Win32
// communications functions on Windows); which device a COM index opens is
// ComDevices' business.
#include "transport/CommPort.h"
#include "transport/ComDevices.h"

#include <string>

CommPort* OpenComPort(int port, long baud, int parity, int dataBits, int stopBits);
// The system's text for a port's nSysError (errno, or a Win32 error code).
std::string ComSysErrorText(int sysError);
