// vorlane-station with many lanes at real time, each lane's wizard on its
// own line: a relay (tests/relay) that passes bytes no faster than the baud
// rate the wizard set, to an instrument that answers every command at once
// and power-cycles itself. Measured from outside: when each record line
// reached its relay (so each lane's pace against its wire floor), and the
// station's and each lane's processor time and peak memory (/proc).
//   master: a line each 10 ms cycle (the instrument acknowledges no master
//           line; a line is 4.2 ms on the wire at 115200 baud);
//   slave:  the line and its "+" on the wire at 19200 baud.
// By default two runs of a few minutes together: the slave stream of CH 01
// to its end, then the master stream for `master-s` seconds, after which the
// station is ended as by Ctrl+C. --full: one run of master and CH 01 to the
// end, every lane verified (about six minutes).
//
//   bench_station [lanes] [--full | --only master|slave] [--master-s S]
//   (defaults: 16 lanes, both runs, 40 s of master stream)
#include "ChildProcess.h"
#include "LineRelay.h"
#include "station/DemoInstruments.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clk = std::chrono::steady_clock;

constexpr double kCycleMs = 10.0;  // the link thread's beat

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct SUsage {
    double cpu = 0;   // s, user + system
    long peakKb = 0;  // VmHWM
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

// One lane's line: the relay, its thread, and when each record line came.
struct SLine {
    CLineRelay relay;
    std::thread thread;
    std::mutex mutex;
    struct SStamp {
        Clk::time_point at;
        long long bytesBefore;
    };
    std::vector<SStamp> master, slave;
};

struct SPace {
    int lines = 0;
    double msPerLine = 0;
    double lineBytes = 0;  // mean, line end included
};

// (last - first) / (lines - 1) of the longest run of lines without a gap of
// more than a second (a stream's own lines; a pause ends it).
SPace Pace(const std::vector<SLine::SStamp>& at)
{
    SPace best;
    size_t begin = 0;
    for (size_t i = 1; i <= at.size(); ++i) {
        if (i < at.size() && at[i].at - at[i - 1].at <= 1s)
            continue;
        const size_t n = i - begin;
        if (n >= 3 && static_cast<int>(n) > best.lines) {
            best.lines = static_cast<int>(n);
            const double gaps = static_cast<double>(n - 1);
            best.msPerLine = std::chrono::duration<double, std::milli>(at[i - 1].at - at[begin].at).count() / gaps;
            best.lineBytes = static_cast<double>(at[i - 1].bytesBefore - at[begin].bytesBefore) / gaps;
        }
        begin = i;
    }
    return best;
}

struct SResult {
    int status = -1;
    double wall = 0;
    SUsage station;
    std::map<pid_t, SUsage> lanes;
    std::vector<SPace> master, slave;  // per lane
    std::string strOutput;             // the station's
};

// The floors: the master's 10 ms cycle (a line is 4.2 ms on the wire); the
// slave line and its "+" at 19200 baud, 10 bits a byte (the engine acts on
// the "+", not on the CR LF after it).
double MasterFloorMs(double) { return kCycleMs; }
double SlaveFloorMs(double lineBytes) { return (lineBytes + 1) * 10.0 / 19200.0 * 1000.0; }

SResult Run(int lanes, const std::vector<std::string>& choice, int stopAfterS, const std::string& dir,
            const std::string& master, const std::string& slave)
{
    SResult r;
    fs::create_directories(dir + "/records");
    std::vector<std::unique_ptr<SLine>> lines;
    std::vector<std::string> args = {BENCH_STATION, "--unattended", "--record", dir + "/records"};
    args.insert(args.end(), choice.begin(), choice.end());
    for (int i = 0; i < lanes; ++i) {
        auto line = std::make_unique<SLine>();
        CLineRelayOptions options;
        options.bAutoPowerCycle = true;
        options.strUpgradeMaster = master;
        options.strUpgradeSlave = slave;
        SLine* p = line.get();
        options.onRecordLine = [p](char kind, Clk::time_point at, long long bytesBefore) {
            std::lock_guard<std::mutex> lock(p->mutex);
            (kind == 'S' ? p->master : p->slave).push_back({at, bytesBefore});
        };
        std::string why;
        if (!line->relay.Open(options, why)) {
            std::fprintf(stderr, "relay %d: %s\n", i + 1, why.c_str());
            return r;
        }
        line->thread = std::thread([p] { p->relay.Run(); });
        args.insert(args.end(), {"--port", line->relay.LinePath()});
        lines.push_back(std::move(line));
    }
    std::vector<std::string> env = {"VORLANE_IPC_NAMESPACE=bench-station-" + std::to_string(getpid()) + "-" +
                                        fs::path(dir).filename().string(),
                                    "XDG_CONFIG_HOME=" + dir + "/config", "XDG_STATE_HOME=" + dir + "/state"};
    CChildProcess station;
    SChildOptions options;
    options.bInputFromNull = true;
    const auto start = Clk::now();
    if (station.Spawn(args, env, options)) {
        bool stopped = false;
        for (;;) {
            if (station.ReadSome(200ms) < 0)
                break;
            Sample(station.Pid(), r.station);
            for (pid_t lane : Lanes(station.Pid()))
                Sample(lane, r.lanes[lane]);
            if (stopAfterS > 0 && !stopped) {
                // The master streams ran long enough on every lane: end them.
                bool enough = true;
                for (auto& line : lines) {
                    std::lock_guard<std::mutex> lock(line->mutex);
                    enough = enough && !line->master.empty() && Clk::now() - line->master.front().at > 1s * stopAfterS;
                }
                if (enough) {
                    station.Signal(SIGINT);
                    stopped = true;
                }
            }
        }
        r.status = station.Wait(60s);
        r.strOutput = station.Output();
    }
    r.wall = std::chrono::duration<double>(Clk::now() - start).count();
    for (auto& line : lines) {
        line->relay.Stop();
        line->thread.join();
        r.master.push_back(Pace(line->master));
        r.slave.push_back(Pace(line->slave));
    }
    return r;
}

// Each lane's pace against its floor; `floorMs` of a lane's mean line
// length (bytes) is the wire's.
void Report(const char* what, const std::vector<SPace>& paces, double (*floorMs)(double), double goal)
{
    double worst = 0, best = 1e9, sum = 0;
    int n = 0, fewest = 1 << 30, most = 0;
    for (const SPace& p : paces)
        if (p.lines > 0) {
            const double ratio = p.msPerLine / floorMs(p.lineBytes);
            worst = std::max(worst, ratio);
            best = std::min(best, ratio);
            sum += ratio;
            fewest = std::min(fewest, p.lines);
            most = std::max(most, p.lines);
            ++n;
        }
    if (!n) {
        std::printf("%s: no stream seen\n", what);
        return;
    }
    std::printf("%s: %d lanes, %d..%d lines each; x the floor: mean %.4f, best %.4f, worst %.4f (goal <= %.2f): %s\n",
                what, n, fewest, most, sum / n, best, worst, goal, worst <= goal ? "met" : "NOT met");
    for (size_t i = 0; i < paces.size(); ++i)
        std::printf("  lane %2zu: %5d lines of %.1f bytes, %.3f ms a line, floor %.3f ms: %.4f x\n", i + 1,
                    paces[i].lines, paces[i].lineBytes, paces[i].msPerLine, floorMs(paces[i].lineBytes),
                    paces[i].msPerLine / floorMs(paces[i].lineBytes));
}

void Usage(const char* run, const SResult& r, int expected)
{
    if (r.status != expected)
        std::printf("%s: the station said:\n%s\n", run, r.strOutput.c_str());
    double laneCpu = 0, laneSum = 0;
    long lanePeak = 0;
    for (const auto& [pid, u] : r.lanes) {
        laneCpu = std::max(laneCpu, u.cpu);
        laneSum += u.cpu;
        lanePeak = std::max(lanePeak, u.peakKb);
    }
    std::printf("%s: exit status %d, %.1f s wall; station %.2f s CPU = %.2f %% of a core (goal < 2 %%: %s), peak "
                "%ld kB; lanes: busiest %.2f %% of a core, mean %.2f %%, largest peak %ld kB (%zu lanes seen)\n",
                run, r.status, r.wall, r.station.cpu, 100.0 * r.station.cpu / r.wall,
                100.0 * r.station.cpu / r.wall < 2.0 ? "met" : "NOT met", r.station.peakKb, 100.0 * laneCpu / r.wall,
                r.lanes.empty() ? 0.0 : 100.0 * laneSum / static_cast<double>(r.lanes.size()) / r.wall, lanePeak,
                r.lanes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    int lanes = 16, masterSeconds = 40;
    bool full = false;
    std::string only;  // "master" or "slave": that run alone
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--full")
            full = true;
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--master-s" && i + 1 < argc)
            masterSeconds = std::max(5, std::atoi(argv[++i]));
        else
            lanes = std::max(1, std::atoi(arg.c_str()));
    }
    if (std::getenv("VORLANE_SPEEDUP")) {
        std::fprintf(stderr, "run without VORLANE_SPEEDUP: this measures real time\n");
        return 1;
    }
    std::string master, slave;
    const std::string wizard = (fs::path(BENCH_STATION).parent_path() / "VorlaneFyx").string();
    if (!CDemoInstruments::CarriedVersions(wizard, master, slave)) {
        std::fprintf(stderr, "%s --version names no version table\n", wizard.c_str());
        return 1;
    }
    char tmpl[] = "/tmp/bench-station-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    std::printf("station bench: %d lanes, each through its own baud-paced relay to an instrument answering at "
                "once; real time; %s\n",
                lanes, full ? "master and CH 01 to the end" : "CH 01 to the end, then the master stream for a while");
    bool ok = true;
    if (full) {
        SResult r = Run(lanes, {"--master", "--slave", "1"}, 0, dir + "/full", master, slave);
        Report("master", r.master, MasterFloorMs, 1.01);
        Report("slave", r.slave, SlaveFloorMs, 1.06);
        Usage("run", r, 0);
        ok = r.status == 0;
    } else {
        if (only != "master") {
            SResult s = Run(lanes, {"--slave", "1"}, 0, dir + "/slave", master, slave);
            Report("slave", s.slave, SlaveFloorMs, 1.06);
            Usage("slave run", s, 0);
            ok = s.status == 0;
        }
        if (only != "slave") {
            SResult m = Run(lanes, {"--master"}, masterSeconds, dir + "/master", master, slave);
            Report("master", m.master, MasterFloorMs, 1.01);
            Usage("master run (ended as by Ctrl+C)", m, 5);
            ok = ok && m.status == 5;
        }
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
