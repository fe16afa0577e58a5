// What a run record names of the adapter: the stable /dev/serial/by-id name
// and the USB ids, read from a device tree laid out as the kernel lays it out
// (the tty's sysfs node below its USB interface, the ids on the USB device).
#include "TransportTestSupport.h"
#include "transport/PortIdentity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Points the default COM devices at `root` for the scope.
class DeviceRoot {
public:
    explicit DeviceRoot(const std::string& root)
    {
        const char* saved = std::getenv("VORLANE_DEVICE_ROOT");
        m_strSaved = saved ? saved : "";
        setenv("VORLANE_DEVICE_ROOT", root.c_str(), 1);
    }
    ~DeviceRoot() { setenv("VORLANE_DEVICE_ROOT", m_strSaved.c_str(), 1); }

private:
    std::string m_strSaved;
};

TEST(PortIdentity, UsbAdapterIsNamedByItsStableNameAndIds)
{
    const fs::path root = TestHome() + "/identity-root";
    fs::remove_all(root);
    // A USB adapter (ttyUSB1) and a motherboard UART (ttyS1, a 16550A).
    Write(root / "dev/ttyUSB1", "");
    Write(root / "dev/ttyS1", "");
    fs::create_directories(root / "dev/serial/by-id");
    fs::create_symlink("../../ttyUSB1", root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    const fs::path usb = root / "sys/devices/pci0000:00/usb1/1-1";
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6001\n");
    Write(usb / "serial", "A10K3XYZ\n");
    fs::create_directories(usb / "1-1:1.0/ttyUSB1");
    fs::create_directories(root / "sys/class/tty/ttyUSB1");
    fs::create_directory_symlink(usb / "1-1:1.0/ttyUSB1", root / "sys/class/tty/ttyUSB1/device");
    Write(root / "sys/class/tty/ttyS1/type", "4\n");
    fs::create_directories(root / "sys/devices/platform/serial8250/tty/ttyS1");
    fs::create_directory_symlink(root / "sys/devices/platform/serial8250/tty/ttyS1", root / "sys/class/tty/ttyS1/device");

    DeviceRoot scoped(root.string());
    const CPortIdentity adapter = IdentifyComPort(0);
    EXPECT_EQ(adapter.strDevice, (root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0").string());
    EXPECT_EQ(adapter.strById, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    EXPECT_EQ(adapter.strUsbVendor, "0403");
    EXPECT_EQ(adapter.strUsbProduct, "6001");
    EXPECT_EQ(adapter.strUsbSerial, "A10K3XYZ");

    // The UART has neither a stable USB name nor USB ids: they stay empty.
    const CPortIdentity uart = IdentifyComPort(1);
    EXPECT_EQ(uart.strDevice, (root / "dev/ttyS1").string());
    EXPECT_EQ(uart.strById, "");
    EXPECT_EQ(uart.strUsbVendor, "");
    EXPECT_EQ(uart.strUsbSerial, "");

    // A COM index that leads nowhere names nothing.
    EXPECT_EQ(IdentifyComPort(2).strDevice, "");
}

}  // namespace
