// How soon the simulator a wizard started ends after that wizard is killed:
// VorlaneFyx in the terminal, demo mode, a slave upgrade under way in real
// time; SIGKILL, then the time until its QylSim has ended (seen in /proc).
//
//   bench_wizard_gone [runs]
#include "ChildProcess.h"
#include "ProcScan.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clk = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and becomes one run, so the statistics below have at
    // least one value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (std::getenv("VORLANE_SPEEDUP")) {
        std::fprintf(stderr, "run without VORLANE_SPEEDUP: this measures real time\n");
        return 2;
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        char tmpl[] = "/tmp/vorlane-gone-XXXXXX";
        if (!mkdtemp(tmpl))
            return 1;
        const std::string dir = tmpl;
        CChildProcess::SOptions options;
        options.bInputFromNull = true;
        CChildProcess wizard;
        // Each run gets its own folders and a namespace made of this process's id and the run
        // number, such as gone4711x0 for the first, so that runs do not share them.
        if (!wizard.Spawn({BENCH_WIZARD, "--headless", "--demo", "--slave", "1", "--unattended", "--yes"},
                          {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "XDG_STATE_HOME=" + dir + "/state",
                           "XDG_RUNTIME_DIR=" + dir, "VORLANE_IPC_NAMESPACE=gone" + std::to_string(getpid()) + "x" +
                           std::to_string(i), "QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="},
                          options))
            return 1;
        pid_t sim = 0;
        // The simulator has to be found while the wizard lives: it is recognised by its parent's
        // id, and Linux gives an orphan a new parent. The search repeats every 10 ms for up to 30
        // s.
        for (auto end = Clk::now() + std::chrono::seconds(30); !sim && Clk::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sim = ChildSimulator(wizard.Pid());
        }
        if (!sim) {
            std::fprintf(stderr, "run %d: the wizard started no simulator\n", i + 1);
            wizard.Kill();
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the upgrade is under way
        // The clock is read before the signal goes out, so the time Kill itself takes counts in
        // the result.
        const auto killed = Clk::now();
        wizard.Kill(SIGKILL);
        char state;
        // A zombie counts as ended, because when it is reaped depends on its new parent and not on
        // the simulator. The 500 microsecond pause limits how finely the end is seen. After 30 s
        // the wait stops, and that run is entered at about 30000 ms.
        while ((state = ProcState(sim)) != 0 && state != 'Z' && Clk::now() - killed < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        ms.push_back(std::chrono::duration<double, std::milli>(Clk::now() - killed).count());
        std::printf("run %d: QylSim ended %.0f ms after the wizard was killed\n", i + 1, ms.back());
        std::filesystem::remove_all(dir);
    }
    std::sort(ms.begin(), ms.end());
    // Sorting puts the extremes at the ends. With an even number of runs the median is the upper
    // of the middle two: for 10 runs, index 5, the sixth smallest.
    std::printf("%d runs: min %.0f ms, median %.0f ms, max %.0f ms\n", runs, ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}
