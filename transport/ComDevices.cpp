#include "transport/ComDevices.h"

#include "platform/Format.h"
#include "platform/Profile.h"

#include <array>
#include <mutex>

namespace {
std::mutex g_overrideMutex;
std::array<std::string, 6> g_overrides;  // COM1..COM6
}  // namespace

void SetComDeviceOverride(int port, const std::string& path)
{
    if (port < 0 || port >= static_cast<int>(g_overrides.size()))
        return;
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_overrides[static_cast<size_t>(port)] = path;
}

std::string ComDeviceOverride(int port)
{
    if (port < 0 || port >= static_cast<int>(g_overrides.size()))
        return std::string();
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    return g_overrides[static_cast<size_t>(port)];
}

std::string ComSettingKey(int port, const char* what) { return Format("COM%d %s", port + 1, what); }

std::string ComDevicePath(int port)
{
    if (port < 0 || port >= kComPortLimit)
        return std::string();
    if (std::string chosen = ComDeviceOverride(port); !chosen.empty())
        return chosen;
    std::string path = Profile().GetString("Settings", ComSettingKey(port, "Device").c_str(), std::string());
    return path.empty() ? SystemComDevicePath(port) : path;
}

ComPortSetup ComPortSetupFor(int port, ComPortSetup setup)
{
    if (port >= 0 && port < kComPortLimit && Profile().GetInt("Settings", ComSettingKey(port, "Raise DTR").c_str(), 0))
        setup.dtr = ComLine::Raised;
    return setup;
}
