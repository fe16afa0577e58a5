// vorlane-station --demo N --unattended, measured from outside: the
// station's and each lane's processor time (from /proc while they run) and
// peak resident memory, and each lane's master stream (seconds per record
// line, from its run record: the master step, which holds the boot wait
// after the stream as well) against the same with one lane alone. The
// instruments are qylsim-pty on pseudo-terminals, which pass bytes at no
// baud rate: the ratio shows what lanes cost each other, not the wire.
//
//   bench_station [lanes] [speed-up]      (defaults 16 and 1: real time)
#include "ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct SUsage {
    double cpu = 0;      // s, user + system
    long peakKb = 0;     // VmHWM
};

// The last figures seen of a process that is still there.
bool Sample(pid_t pid, SUsage& u)
{
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream f(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; f >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    u.cpu = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    if (at != std::string::npos)
        u.peakKb = std::atol(status.c_str() + at + 6);
    return true;
}

// Lane wizards (by their --lane argument) whose parent is `station`.
std::vector<pid_t> Lanes(pid_t station)
{
    std::vector<pid_t> lanes;
    DIR* proc = opendir("/proc");
    while (dirent* d = proc ? readdir(proc) : nullptr) {
        pid_t pid = static_cast<pid_t>(std::atoi(d->d_name));
        if (pid <= 0)
            continue;
        std::string cmd = ReadFile("/proc/" + std::string(d->d_name) + "/cmdline");
        std::string stat = ReadFile("/proc/" + std::string(d->d_name) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || cmd.find(std::string("--lane") + '\0') == std::string::npos)
            continue;
        std::istringstream f(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        f >> state >> ppid;
        if (ppid == station)
            lanes.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return lanes;
}

struct SResult {
    int status = -1;
    double wall = 0;
    SUsage station;
    std::map<pid_t, SUsage> lanes;
    std::vector<double> masterLine;  // s per record line, per lane
};

SResult Run(int lanes, const std::string& speedup, const std::string& dir)
{
    SResult r;
    fs::create_directories(dir + "/records");
    std::vector<std::string> env = {"VORLANE_SPEEDUP=" + speedup,
                                    "VORLANE_IPC_NAMESPACE=bench-station-" + std::to_string(getpid()) + "-" +
                                        std::to_string(lanes),
                                    "XDG_CONFIG_HOME=" + dir + "/config", "XDG_STATE_HOME=" + dir + "/state"};
    CChildProcess station;
    SChildOptions options;
    options.bInputFromNull = true;
    auto start = std::chrono::steady_clock::now();
    if (!station.Spawn({BENCH_STATION, "--demo", std::to_string(lanes), "--unattended", "--record", dir + "/records"},
                       env, options))
        return r;
    for (;;) {
        if (station.ReadSome(100ms) < 0)
            break;
        Sample(station.Pid(), r.station);
        for (pid_t lane : Lanes(station.Pid()))
            Sample(lane, r.lanes[lane]);
    }
    r.status = station.Wait(60s);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& e : fs::directory_iterator(dir + "/records")) {
        nlohmann::json j = nlohmann::json::parse(ReadFile(e.path()), nullptr, false);
        if (j.is_discarded())
            continue;
        for (const auto& step : j["steps"])
            if (step["step"] == "master" && step["records_sent"].get<int>() > 0)
                r.masterLine.push_back(step["duration_s"].get<double>() / step["records_sent"].get<int>());
    }
    return r;
}

double Mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const int lanes = argc > 1 ? std::atoi(argv[1]) : 16;
    const std::string speedup = argc > 2 ? argv[2] : "1";
    char tmpl[] = "/tmp/bench-station-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    std::printf("station bench: %d lanes against qylsim-pty, VORLANE_SPEEDUP=%s, master only\n", lanes,
                speedup.c_str());
    SResult alone = Run(1, speedup, dir + "/one");
    SResult many = Run(lanes, speedup, dir + "/many");
    fs::remove_all(dir);
    if (alone.status != 0 || many.status != 0 || alone.masterLine.empty()) {
        std::printf("a run failed: exit status %d (1 lane), %d (%d lanes)\n", alone.status, many.status, lanes);
        return 1;
    }
    const double base = alone.masterLine.front();
    double worst = 0, laneCpu = 0;
    long lanePeak = 0;
    for (double t : many.masterLine)
        worst = std::max(worst, t / base);
    for (const auto& [pid, u] : many.lanes) {
        laneCpu = std::max(laneCpu, u.cpu);
        lanePeak = std::max(lanePeak, u.peakKb);
    }
    std::printf("one lane alone:  master step %.3f ms a record line (the boot wait included), %.1f s wall\n", base * 1000, alone.wall);
    std::printf("%d lanes:        master step %.3f ms a record line (mean), each lane %.3f..%.3f x alone (worst %.3f)\n",
                lanes, Mean(many.masterLine) * 1000, [&] {
                    double m = 1e9;
                    for (double t : many.masterLine)
                        m = std::min(m, t / base);
                    return m;
                }(), worst, worst);
    std::printf("station:         %.2f s CPU in %.1f s wall = %.2f %% of a core, peak %ld kB\n", many.station.cpu,
                many.wall, 100.0 * many.station.cpu / many.wall, many.station.peakKb);
    std::printf("busiest lane:    %.2f s CPU = %.2f %% of a core, largest lane peak %ld kB (%zu lanes seen)\n",
                laneCpu, 100.0 * laneCpu / many.wall, lanePeak, many.lanes.size());
    return 0;
}
