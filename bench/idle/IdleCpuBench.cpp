// The CPU an idle wizard costs: VorlaneFyx in the terminal, demo mode, on
// the versions page waiting for the operator's choice, with the QylSim it
// started beside it. Both run in real time on a pseudo-terminal of their
// own (so the wizard asks as it asks an operator); their threads' run time
// is read from /proc over the measuring window.
//
//   bench_idle_cpu [seconds]
#include "ChildProcess.h"
#include "ProcScan.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clk = std::chrono::steady_clock;

// Nanoseconds all threads of `pid` have run; -1 when it is gone.
long long RunTimeNs(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    long long total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns)
            total += ns;
    }
    closedir(d);
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    if (std::getenv("VORLANE_SPEEDUP")) {
        std::fprintf(stderr, "run without VORLANE_SPEEDUP: this measures real time\n");
        return 2;
    }
    char tmpl[] = "/tmp/vorlane-idle-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);

    CChildProcess::SOptions onTerminal;
    onTerminal.bOnTerminal = true;
    CChildProcess child;
    // No display (empty names none); the simulator's window goes offscreen.
    if (!child.Spawn({BENCH_WIZARD, "--headless", "--demo", "--yes"},
                     {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "XDG_STATE_HOME=" + dir + "/state",
                      "XDG_RUNTIME_DIR=" + dir + "/run", "QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="},
                     onTerminal))
        return 1;
    const pid_t wizard = child.Pid();

    // Enter to every question (the page's own proposal) until the versions
    // page asks what to upgrade.
    const std::string& seen = child.Output();
    size_t answered = 0;
    bool onVersions = false;
    const auto giveUp = Clk::now() + std::chrono::seconds(120);
    while (!onVersions && Clk::now() < giveUp) {
        const int got = child.ReadSome(std::chrono::milliseconds(200));
        if (got < 0)
            break;
        if (got == 0)
            continue;
        if (seen.find("Upgrade the master application?") != std::string::npos) {
            onVersions = true;
            break;
        }
        for (size_t at = seen.find(": ", answered); at != std::string::npos; at = seen.find(": ", answered)) {
            answered = at + 2;
            if (seen.compare(at - 1, 1, "]") == 0 && !child.Type("\n"))
                break;
        }
    }
    if (!onVersions) {
        std::fprintf(stderr, "the wizard did not reach the versions page; it wrote:\n%s\n",
                     seen.substr(seen.size() > 2000 ? seen.size() - 2000 : 0).c_str());
        child.Kill(SIGTERM);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up work settle
    pid_t sim = ChildSimulator(wizard);

    // Keep the terminal drained so the wizard never blocks on its output.
    auto drain = [&] {
        while (child.ReadSome(std::chrono::milliseconds(0)) > 0) {
        }
    };
    const long long wizard0 = RunTimeNs(wizard), sim0 = sim ? RunTimeNs(sim) : 0;
    const auto start = Clk::now();
    while (Clk::now() - start < std::chrono::seconds(seconds)) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double wall = std::chrono::duration<double, std::nano>(Clk::now() - start).count();
    const long long wizard1 = RunTimeNs(wizard), sim1 = sim ? RunTimeNs(sim) : 0;
    std::printf("idle on the versions page for %d s (demo mode, terminal front end):\n", seconds);
    std::printf("  VorlaneFyx: %.3f %% of a core\n", 100.0 * static_cast<double>(wizard1 - wizard0) / wall);
    if (sim)
        std::printf("  QylSim:     %.3f %% of a core\n", 100.0 * static_cast<double>(sim1 - sim0) / wall);
    else
        std::printf("  QylSim:     not found beside the wizard\n");

    // Ctrl+C: the wizard cancels, ends and closes the simulator it started.
    if (!child.Type("\x03"))
        child.Signal(SIGINT);
    for (int i = 0; i < 100 && child.Wait(0) < 0; ++i) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (child.Wait(0) < 0)
        child.Kill();
    for (int i = 0; sim && i < 50 && kill(sim, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (sim && kill(sim, 0) == 0)
        kill(sim, SIGTERM);
    std::filesystem::remove_all(dir);
    return 0;
}
