#pragma once
// What a COM index leads to, as a record of the run names the adapter: on
// Linux the device, its stable /dev/serial/by-id name and, for a USB
// adapter, vendor, product and serial number from sysfs; on Windows the
// port's friendly name and device instance from the system's device list.
// Fields the system does not tell stay empty.
#include <string>

struct CPortIdentity {
    std::string strDevice;        // what the index opens ("/dev/ttyUSB0", "\\.\COM3")
    std::string strById;          // "/dev/serial/by-id/usb-FTDI_..."
    std::string strUsbVendor;     // "0403"
    std::string strUsbProduct;    // "6001"
    std::string strUsbSerial;     // "A10K3XYZ"
    std::string strFriendlyName;  // "USB Serial Port (COM3)"
    std::string strInstanceId;    // "FTDIBUS\VID_0403+PID_6001+A10K3XYZA\0000"
};

// `port`: COM index 0..5 (0 is COM1).
CPortIdentity IdentifyComPort(int port);
// The same for a device named directly (a station's lane).
CPortIdentity IdentifyDevice(const std::string& device);
