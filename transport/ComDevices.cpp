#include "transport/ComDevices.h"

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
