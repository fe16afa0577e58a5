/*
 * Looks a COM name up in the system's list of ports and copies out its friendly name and instance
 * id. IdentifyDevice turns the path into a zero-based index; a path that gives none comes back
 * with only strDevice filled. IdentifySystemPort then walks the device set, matches on the
 * PortName registry value and destroys the set after the loop.
 */
#include "transport/PortIdentity.h"

#include "platform/Format.h"
#include "platform/WinApi.h"
#include "transport/ComDevices.h"  // ParseComName

#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

namespace {

// The system's own port COM<port + 1> (`device` the path it was reached by):
// its entry in the system's device list.
CPortIdentity IdentifySystemPort(int port, const std::string& device)
{
    CPortIdentity id;
    const std::string name = Format("COM%d", port + 1);
    id.strDevice = device;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return id;
    SP_DEVINFO_DATA dev = {};
    // SetupDiEnumDeviceInfo fails unless the size is filled in beforehand.
    dev.cbSize = sizeof dev;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t portName[64] = {};
        // One character is held back, so the zeroed buffer stays terminated even if the stored
        // value has no terminator.
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        LONG r = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName), &size);
        RegCloseKey(key);
        // The whole name is compared, so COM1 does not match COM10; case is ignored.
        if (r != ERROR_SUCCESS || type != REG_SZ || _wcsicmp(portName, Widen(name).c_str()) != 0)
            continue;
        wchar_t text[512] = {};
        if (SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(text),
                                              sizeof text - sizeof(wchar_t), nullptr))
            id.strFriendlyName = Narrow(text);
        wchar_t instance[512] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &dev, instance, 511, nullptr))
            id.strInstanceId = Narrow(instance);
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return id;
}

}  // namespace

CPortIdentity IdentifyDevice(const std::string& device)
{
    // "\\.\COM3" or "COM3": the port's entry in the system's device list.
    const int port = ParseComName(device);
    if (port < 0) {
        CPortIdentity id;
        id.strDevice = device;
        return id;
    }
    return IdentifySystemPort(port, device);
}
