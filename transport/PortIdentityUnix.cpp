/*
 * Traces a device path to its stable by-id name and to the USB ids behind it. The path is resolved
 * through its links once, and that node serves both lookups: it is compared with the resolved
 * by-id entries, and its last component picks the tty in sysfs. A lookup that finds nothing leaves
 * its fields empty.
 */
#include "transport/PortIdentity.h"

#include <cstdlib>
#include <fstream>

#include "platform/FileSystem.h"
#include "transport/ComDevices.h"

namespace {

std::string ReadWord(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

}  // namespace

CPortIdentity IdentifyDevice(const std::string& path)
{
    CPortIdentity id;
    id.strDevice = path;
    if (id.strDevice.empty())
        return id;
    const char* rootEnv = std::getenv("VORLANE_DEVICE_ROOT");
    const std::string root = rootEnv ? rootEnv : "";
    const std::string device = ResolvedPath(id.strDevice);
    const std::string byId = root + "/dev/serial/by-id";
    for (const std::string& name : FolderEntries(byId)) {
        if (ResolvedPath(JoinPath(byId, name)) == device) {
            id.strById = "/dev/serial/by-id/" + name;
            break;
        }
    }
    // sysfs: the tty's device, then up to the USB device that has the ids.
    const size_t slash = device.find_last_of('/');
    const std::string tty = slash == std::string::npos ? device : device.substr(slash + 1);
    std::string dir = ResolvedPath(root + "/sys/class/tty/" + tty + "/device");
    // The ids sit on an ancestor: from .../1-2/1-2:1.0/ttyUSB0 the walk drops ttyUSB0, then
    // 1-2:1.0, and finds idVendor in 1-2.
    for (int up = 0; up < 6 && dir.size() > 1; ++up) {
        std::string vendor = ReadWord(dir + "/idVendor");
        if (!vendor.empty()) {
            id.strUsbVendor = vendor;
            id.strUsbProduct = ReadWord(dir + "/idProduct");
            id.strUsbSerial = ReadWord(dir + "/serial");
            break;
        }
        const size_t cut = dir.find_last_of('/');
        if (cut == std::string::npos || cut == 0)
            break;
        dir = dir.substr(0, cut);
    }
    return id;
}
