#pragma once
// The COM-port driver on Linux termios. COM index 0..5 (COM1..COM6) maps to
// a device path from the per-user setting "COM<n> Device" of the running
// program's profile; defaults find a USB adapter or a built-in UART.
#include "transport/CommPort.h"

#include <string>

CommPort* OpenComPort(int port, long baud, int parity, int dataBits, int stopBits);

// Device path that COM index `port` (0 is COM1) opens; empty when none.
std::string ComDevicePath(int port);
