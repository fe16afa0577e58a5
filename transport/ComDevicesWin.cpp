/*
 * Lists and names the serial ports that Windows records in its registry device map.
 * SerialDeviceMap reads the map; DefaultComDevices sorts its port names numerically and turns them
 * into device paths, which ListedComPorts parses back into COM indices. SystemComDevicePath does
 * not consult the map: it forms the path from the index alone, whether or not such a port is
 * present.
 */
#include "transport/ComDevices.h"

#include "platform/Format.h"
#include "platform/WinApi.h"
#include "transport/PortIdentity.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct CMapEntry {
    std::string strDevice;  // the value's name: the kernel's device ("\Device\Serial0")
    std::string strPort;    // its data: the port's name ("COM3")
};

// The serial device map: one value per port the system has.
std::vector<CMapEntry> SerialDeviceMap()
{
    std::vector<CMapEntry> entries;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return entries;
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        wchar_t data[64];
        // The call overwrites both sizes, so they are set anew for each value. valueSize counts
        // characters, dataSize bytes.
        DWORD valueSize = 256, dataSize = sizeof data, type = 0;
        LONG r = RegEnumValueW(h, i, value, &valueSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Registry data may include its terminator: "COM3" stored in 10 bytes gives five
        // characters, and the trailing null must go or later comparisons and paths would carry it.
        std::wstring name(data, dataSize / sizeof(wchar_t));
        while (!name.empty() && name.back() == L'\0')
            name.pop_back();
        if (!name.empty())
            entries.push_back({Narrow(std::wstring(value, valueSize)), Narrow(name)});
    }
    RegCloseKey(h);
    return entries;
}

}  // namespace

std::vector<std::string> DefaultComDevices(const std::string& root)
{
    (void)root;  // the system's own map; nothing to prefix
    std::vector<std::string> names;
    for (const CMapEntry& e : SerialDeviceMap())
        names.push_back(e.strPort);
    // COM2 before COM10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Skips the three letters of "COM"; the min keeps the pointer inside a shorter name.
        long na = std::strtol(a.c_str() + std::min<size_t>(3, a.size()), nullptr, 10);
        long nb = std::strtol(b.c_str() + std::min<size_t>(3, b.size()), nullptr, 10);
        return na != nb ? na < nb : a < b;
    });
    std::vector<std::string> devices;
    for (const std::string& n : names)
        devices.push_back("\\\\.\\" + n);
    return devices;
}

std::string ComPortFriendlyName(int port)
{
    if (port < 0 || port >= kComPortLimit)
        return std::string();
    // The friendly name comes first because it tells an operator more than the kernel's device
    // name, which is the fallback.
    std::string name = IdentifyComPort(port).strFriendlyName;
    if (!name.empty())
        return name;
    const std::string com = Format("COM%d", port + 1);
    for (const CMapEntry& e : SerialDeviceMap())
        if (_stricmp(e.strPort.c_str(), com.c_str()) == 0)
            return e.strDevice;
    return std::string();
}

std::vector<int> ListedComPorts()
{
    std::vector<int> ports;
    for (const std::string& device : DefaultComDevices(std::string())) {
        const int port = ParseComName(device);
        // Names that are no COM<n> within the limit parse to -1 and are dropped. Sorting has put
        // repeats of a port side by side, so comparing with the last index removes them.
        if (port >= 0 && (ports.empty() || ports.back() != port))
            ports.push_back(port);
    }
    return ports;
}

// COM<n> is the system's own name; a setting may point it elsewhere.
std::string SystemComDevicePath(int port) { return Format("\\\\.\\COM%d", port + 1); }
