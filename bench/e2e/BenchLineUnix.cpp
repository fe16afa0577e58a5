/*
 * Runs a relay for the benchmark inside its own process. StartBenchLine opens the relay, passes
 * back its terminal path and starts a thread for it; StopBenchLine ends both. Relay and thread are
 * file-wide, so one line exists at a time.
 */
#include "BenchLine.h"

#include "LineRelay.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {
std::unique_ptr<CLineRelay> g_pRelay;
std::thread g_relayThread;
}  // namespace

bool StartBenchLine(const CBenchLineOptions& options, std::string& device, std::string& why)
{
    CLineRelayOptions relay;
    relay.bSilentMaster = options.bSilentMaster;
    if (!options.strDevice.empty()) {
        relay.far = CLineRelayOptions::DEVICE;
        relay.strDevice = options.strDevice;
    }
    g_pRelay = std::make_unique<CLineRelay>();
    if (!g_pRelay->Open(relay, why))
        return false;
    // Open has succeeded by now, so the path can be handed out before the thread runs.
    device = g_pRelay->LinePath();
    g_relayThread = std::thread([] { g_pRelay->Run(); });
    return true;
}

void StopBenchLine()
{
    if (!g_pRelay)
        return;
    // Stop comes first so that Run can return and the join can end; the relay is freed last
    // because the thread uses it. After a failed Open there is a relay but no thread, hence the
    // joinable test.
    g_pRelay->Stop();
    if (g_relayThread.joinable())
        g_relayThread.join();
    g_pRelay.reset();
}

std::string BenchScratchFolder()
{
    char tmpl[] = "/tmp/vorlane-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return std::string();
    const std::string dir = tmpl;
    // The 1 replaces values already in the environment, so settings and state go under the scratch
    // folder.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    return dir;
}

void RemoveBenchScratchFolder(const std::string& folder) { std::filesystem::remove_all(folder); }
