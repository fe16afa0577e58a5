/*
 * Finds serial devices on Linux and numbers them as COM ports. DefaultComDevices builds the
 * ordered list, and a device's position in it is its COM index. ListedComPorts and
 * SystemComDevicePath scan afresh on each call, so plugging in or removing an adapter can shift
 * the indices after it.
 */
#include "transport/ComDevices.h"


#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// An empty prefix takes every name that does not start with a dot. A folder that cannot be opened
// gives an empty list, and readdir promises no order, so callers sort.
std::vector<std::string> ListDir(const char* dir, const char* prefix)
{
    std::vector<std::string> names;
    DIR* dp = opendir(dir);
    if (!dp)
        return names;
    size_t plen = std::strlen(prefix);
    while (struct dirent* e = readdir(dp)) {
        if (e->d_name[0] == '.')
            continue;
        if (std::strncmp(e->d_name, prefix, plen) == 0)
            names.push_back(e->d_name);
    }
    closedir(dp);
    return names;
}

// ttyUSB2 before ttyUSB10.
void SortNumerically(std::vector<std::string>& names, size_t prefixLength)
{
    // Names must be at least prefixLength long, which ListDir's prefix match ensures. Equal
    // numbers fall back to the names, which keeps the order fixed.
    std::sort(names.begin(), names.end(), [prefixLength](const std::string& a, const std::string& b) {
        long na = std::strtol(a.c_str() + prefixLength, nullptr, 10);
        long nb = std::strtol(b.c_str() + prefixLength, nullptr, 10);
        return na != nb ? na < nb : a < b;
    });
}

// A ttyS node exists for every possible 8250 slot; only those with a UART
// behind them count. sysfs tells without opening (which would raise DTR).
bool HasUart(const std::string& root, const std::string& name)
{
    std::ifstream typeFile(root + "/sys/class/tty/" + name + "/type");
    int type = -1;
    if (typeFile >> type)
        return type != PORT_UNKNOWN;
    // Reached when sysfs gives no number. O_NONBLOCK keeps the open from waiting for a carrier,
    // and O_NOCTTY keeps the port from becoming the controlling terminal.
    int fd = open((root + "/dev/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct serial_struct info;
    std::memset(&info, 0, sizeof(info));
    int r;
    do {
        r = ioctl(fd, TIOCGSERIAL, &info);
    } while (r < 0 && errno == EINTR);
    bool present = r == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return present;
}

}  // namespace

std::vector<std::string> DefaultComDevices(const std::string& root)
{
    std::vector<std::string> devices;
    std::set<std::string> seen;
    auto add = [&](const std::string& path) {
        char real[PATH_MAX];
        // Devices are told apart by their resolved path but listed under the path given. If a
        // by-id link resolves to /dev/ttyUSB0, the later add of /dev/ttyUSB0 finds its key taken
        // and is dropped, so the stable name stays.
        std::string key = realpath(path.c_str(), real) ? std::string(real) : path;
        if (seen.insert(key).second)
            devices.push_back(path);
    };
    const std::string dev = root + "/dev";
    std::vector<std::string> ids = ListDir((dev + "/serial/by-id").c_str(), "");
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids)
        add(dev + "/serial/by-id/" + id);
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        std::vector<std::string> names = ListDir(dev.c_str(), prefix);
        SortNumerically(names, std::strlen(prefix));
        for (const auto& n : names)
            add(dev + "/" + n);
    }
    std::vector<std::string> uarts = ListDir(dev.c_str(), "ttyS");
    SortNumerically(uarts, 4);
    // Slots without a UART are left out before they can use up a COM index.
    for (const auto& n : uarts)
        if (HasUart(root, n))
            add(dev + "/" + n);
    return devices;
}

std::vector<int> ListedComPorts()
{
    const char* root = std::getenv("VORLANE_DEVICE_ROOT");
    // Indices run from 0 without gaps: three devices give 0, 1 and 2.
    size_t n = std::min<size_t>(DefaultComDevices(root ? root : "").size(), kComPortLimit);
    std::vector<int> ports;
    for (size_t i = 0; i < n; ++i)
        ports.push_back(static_cast<int>(i));
    return ports;
}

std::string SystemComDevicePath(int port)
{
    // Test runs point this at an empty folder so that no test ever opens a
    // real port of the machine it runs on.
    const char* root = std::getenv("VORLANE_DEVICE_ROOT");
    std::vector<std::string> devices = DefaultComDevices(root ? root : "");
    // With one by-id link and a real ttyS0, index 1 is /dev/ttyS0 and index 2 gives an empty path.
    return port >= 0 && static_cast<size_t>(port) < devices.size() ? devices[static_cast<size_t>(port)] : std::string();
}

// The device path already says which adapter it is (a by-id name, ttyUSB0).
std::string ComPortFriendlyName(int port)
{
    (void)port;
    return std::string();
}
