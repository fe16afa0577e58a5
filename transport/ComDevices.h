#pragma once
// Which device each COM index opens. COM index 0..5 (COM1..COM6) maps to a
// device path from the per-user setting "COM<n> Device" of the running
// program's profile; defaults find a USB adapter or a built-in UART.
#include "transport/ComPortSetup.h"

#include <string>
#include <vector>

// COM indices 0 to 255 (COM1 to COM256, the names the system gives).
constexpr int kComPortLimit = 256;

// The COM index a port's name gives: "COM7", "com7", "7" or the system's
// device name "\\.\COM7" (blanks around it allowed) is 6; -1 for anything
// else or beyond kComPortLimit.
int ParseComName(const std::string& text);

// Device path that COM index `port` (0 is COM1) opens; empty when none: the
// override below, else the setting "COM<n> Device", else the system's own
// (SystemComDevicePath). The defaults are looked for under
// $VORLANE_DEVICE_ROOT when it is set.
std::string ComDevicePath(int port);
// The path COM index `port` has when nothing names one: on Windows the
// system's "\\.\COM<n>", on Linux the port-th of DefaultComDevices.
std::string SystemComDevicePath(int port);

// The per-port setting "COM<n> <what>" (n = port + 1): "COM1 Device".
std::string ComSettingKey(int port, const char* what);
// `setup` as COM index `port`'s own settings amend it: "COM<n> Raise DTR"
// non-zero keeps DTR asserted (an adapter powered from DTR, or one whose far
// end waits for it), whatever the build's set-up releases.
ComPortSetup ComPortSetupFor(int port, ComPortSetup setup);

// COM index `port` opens `path` in this process alone, ahead of the setting
// (a station's lanes name their devices side by side without rewriting one
// shared setting); an empty path ends it.
void SetComDeviceOverride(int port, const std::string& path);

// The COM indices the system's serial device map holds, ascending: on
// Windows the ports of HARDWARE\DEVICEMAP\SERIALCOMM, on Linux one index per
// device of DefaultComDevices (the order COM1, COM2, ... take them).
std::vector<int> ListedComPorts();

// What the system calls the device behind COM index `port`, for the
// operator: on Windows a USB adapter's friendly name ("USB Serial Port
// (COM3)"), else the device the serial device map lists the port under
// ("\Device\Serial0"); empty when the system names none, and on Linux,
// where the device path says it.
std::string ComPortFriendlyName(int port);

// Serial devices in the order COM1..COM6 take them when "COM<n> Device" is
// unset or empty: the stable /dev/serial/by-id links (sorted by name), then
// USB adapters /dev/ttyUSB*, modem-class devices /dev/ttyACM* (each in
// numeric order), then built-in /dev/ttyS* ports that really have a UART
// (sysfs type, else TIOCGSERIAL, not PORT_UNKNOWN). A device already reached
// through a by-id link is not listed again. `root` prefixes every path
// looked at (empty: the real system).
std::vector<std::string> DefaultComDevices(const std::string& root);
