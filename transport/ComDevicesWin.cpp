#include "transport/ComDevices.h"

#include "platform/Format.h"
#include "platform/WinApi.h"

#include <algorithm>
#include <cstdlib>

std::vector<std::string> DefaultComDevices(const std::string& root)
{
    (void)root;  // the system's own map; nothing to prefix
    // The serial device map: one value per port the system has, its data
    // the port's name ("COM3").
    std::vector<std::string> names;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        wchar_t data[64];
        DWORD valueSize = 256, dataSize = sizeof data, type = 0;
        LONG r = RegEnumValueW(h, i, value, &valueSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::wstring name(data, dataSize / sizeof(wchar_t));
        while (!name.empty() && name.back() == L'\0')
            name.pop_back();
        if (!name.empty())
            names.push_back(Narrow(name));
    }
    RegCloseKey(h);
    // COM2 before COM10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        long na = std::strtol(a.c_str() + std::min<size_t>(3, a.size()), nullptr, 10);
        long nb = std::strtol(b.c_str() + std::min<size_t>(3, b.size()), nullptr, 10);
        return na != nb ? na < nb : a < b;
    });
    std::vector<std::string> devices;
    for (const std::string& n : names)
        devices.push_back("\\\\.\\" + n);
    return devices;
}

std::vector<int> ListedComPorts()
{
    std::vector<int> ports;
    for (const std::string& device : DefaultComDevices(std::string())) {
        long n = std::strtol(device.c_str() + std::min<size_t>(7, device.size()), nullptr, 10);  // \\.\COM<n>
        if (n >= 1 && n <= kComPortLimit && (ports.empty() || ports.back() != n - 1))
            ports.push_back(static_cast<int>(n - 1));
    }
    return ports;
}

// COM<n> is the system's own name; a setting may point it elsewhere.
std::string SystemComDevicePath(int port) { return Format("\\\\.\\COM%d", port + 1); }
