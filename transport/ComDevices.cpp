/*
 * Decides which device path a COM index opens and reads a port's own settings. ComDevicePath tries
 * the in-process override, then the profile, then the system default, and stops at the first that
 * is not empty. Overrides are shared between threads, so g_overrides is touched only under
 * g_overrideMutex and is read out as a copy.
 */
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
    // Overrides exist for indices 0 to 5; a call for another port changes nothing.
    if (port < 0 || port >= static_cast<int>(g_overrides.size()))
        return;
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_overrides[static_cast<size_t>(port)] = path;
}

int ParseComName(const std::string& text)
{
    size_t i = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    if (i == std::string::npos)
        return -1;
    ++end;
    // Traced for "\\.\COM7": i moves from 0 to 4 here, to 7 past "COM", and the digit 7 gives
    // index 6.
    if (text.compare(i, 4, "\\\\.\\") == 0)
        i += 4;
    if (end - i >= 3 && (text[i] == 'C' || text[i] == 'c') && (text[i + 1] == 'O' || text[i + 1] == 'o') &&
        (text[i + 2] == 'M' || text[i + 2] == 'm'))
        i += 3;
    if (i == end)
        return -1;
    int n = 0;
    for (; i < end; ++i) {
        // Testing n before it grows keeps it at 2569 or less, so a long run of digits cannot
        // overflow.
        if (text[i] < '0' || text[i] > '9' || n > kComPortLimit)
            return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n >= 1 && n <= kComPortLimit ? n - 1 : -1;
}

namespace {

std::string ComDeviceOverride(int port)
{
    if (port < 0 || port >= static_cast<int>(g_overrides.size()))
        return std::string();
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    return g_overrides[static_cast<size_t>(port)];
}

}  // namespace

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
    // The setting can only raise DTR; zero or unset leaves the caller's choice as it was.
    if (port >= 0 && port < kComPortLimit && Profile().GetInt("Settings", ComSettingKey(port, "Raise DTR").c_str(), 0))
        setup.dtr = ComLine::Raised;
    return setup;
}
