/*
 * Under Wine there is no relay to start or stop here, so StartBenchLine only refuses options it
 * cannot honour and reports the system's COM1, while the scratch folder is made under the user's
 * temporary path.
 */
#include "BenchLine.h"

#include "platform/WinApi.h"

#include <filesystem>

bool StartBenchLine(const CBenchLineOptions& options, std::string& device, std::string& why)
{
    // The relay runs outside Wine; stream.sh gives it its options.
    if (options.bSilentMaster || !options.strDevice.empty()) {
        why = "under Wine the instrument is chosen by the relay stream.sh starts";
        return false;
    }
    device.clear();
    return true;
}

void StopBenchLine() {}

std::string BenchScratchFolder()
{
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp))
        return std::string();
    // GetTempPathW ends its path with a backslash, so none is added; the process id keeps
    // simultaneous runs apart.
    std::string dir = Narrow(temp) + "vorlane-bench-" + std::to_string(GetCurrentProcessId());
    std::filesystem::create_directories(dir);
    return dir;
}

void RemoveBenchScratchFolder(const std::string& folder)
{
    std::error_code ec;
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // end the program.
    std::filesystem::remove_all(folder, ec);
}
