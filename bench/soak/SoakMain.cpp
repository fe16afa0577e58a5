// vorlane-soak: N consecutive demo upgrades (master, then slave CH 01) of
// the link engine, on its own link thread, against one simulator process
// over the shared-memory mailbox, as the wizard's pages drive them. Every
// run's result is checked, and the simulator's count of records taken;
// peak and current memory and the open descriptors of both processes are
// printed at the start and the end.
//
//   vorlane-soak [--runs N] [--speedup F]     (defaults: 200 runs, 20x)
//
// The simulator is this program again, started with --simulator.
#include "ChildProcess.h"
#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "simulator/SimQylThread.h"
#include "transport/mailbox/SerialSimMMF.h"
#include "transport/SimulatedPort.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ---- the simulator process -------------------------------------------------------

// Runs the mailbox worker until SIGTERM; SIGUSR1 prints what it has taken.
int RunSimulator()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    CSimQylThread sim;
    sim.Start();
    SSimSnapshot snap;
    for (int i = 0; i < 1000 && !sim.GetSnapshot(snap); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (sim.MailboxFailed() || !sim.GetSnapshot(snap)) {
        std::fprintf(stderr, "vorlane-soak --simulator: the mailbox cannot be opened\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        if (sig != SIGUSR1)
            break;
        sim.GetSnapshot(snap);
        std::printf("records %u taken %u refused %u commands %u replies %u\n", snap.nRecordLines, snap.nRecordsTaken,
                    snap.nRecordsRefused, snap.nCommands, snap.nReplies);
        std::fflush(stdout);
    }
    sim.Stop(1);
    return 0;
}

// ---- process figures ---------------------------------------------------------------

struct SFigures {
    long peakRssKb = -1;
    long rssKb = -1;
    int fds = -1;
};

SFigures FiguresOf(pid_t pid)
{
    SFigures f;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:")
            status >> f.peakRssKb;
        else if (key == "VmRSS:")
            status >> f.rssKb;
        else
            status.ignore(1 << 12, '\n');
    }
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        f.fds = 0;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++f.fds;
        closedir(d);
        --f.fds;  // the listing's own descriptor
    }
    return f;
}

void PrintFigures(const char* when, pid_t wizard, pid_t simulator)
{
    const SFigures w = FiguresOf(wizard);
    const SFigures s = FiguresOf(simulator);
    std::printf("%-5s engine:    peak RSS %6ld kB, RSS %6ld kB, %3d open fds\n", when, w.peakRssKb, w.rssKb, w.fds);
    std::printf("%-5s simulator: peak RSS %6ld kB, RSS %6ld kB, %3d open fds\n", when, s.peakRssKb, s.rssKb, s.fds);
}

// ---- the simulator as a child ------------------------------------------------------

class CSimulatorChild {
public:
    bool Start() { return m_child.Spawn({ExecutablePath(), "--simulator"}) && m_child.ReadLine(10000) == "ready"; }
    ~CSimulatorChild() { ShowErrors(); }
    // Records the simulator has received since it started; -1 when it does not answer.
    long RecordLines(unsigned* takenInLastDownload = nullptr, unsigned* refused = nullptr)
    {
        m_child.Signal(SIGUSR1);
        unsigned records = 0, taken = 0, refusedCount = 0, commands = 0, replies = 0;
        const std::string line = m_child.ReadLine(5000);
        if (std::sscanf(line.c_str(), "records %u taken %u refused %u commands %u replies %u", &records, &taken,
                        &refusedCount, &commands, &replies) != 5)
            return -1;
        if (takenInLastDownload)
            *takenInLastDownload = taken;
        if (refused)
            *refused = refusedCount;
        return records;
    }
    pid_t Pid() const { return m_child.Pid(); }
    int Stop()
    {
        const int status = m_child.Kill(SIGTERM);
        ShowErrors();
        return status >= 0 && status < 128 ? status : -1;
    }

private:
    // What the simulator said on its standard error belongs on ours.
    void ShowErrors()
    {
        const std::string errors = m_child.Errors();
        if (errors.size() > m_nShown)
            std::fputs(errors.c_str() + m_nShown, stderr);
        m_nShown = errors.size();
    }

    CChildProcess m_child;
    size_t m_nShown = 0;  // bytes of its standard error already shown
};

// ---- the pages' sequences ------------------------------------------------------------

constexpr uint32_t kPageTick = 100;      // ms, the download pages' Run timer

// Waits as a page does: idle, or the engine's time-out.
bool Await(std::string& failure, const char* what)
{
    for (;;) {
        if (g_InstrumentLink.HasTimedOut()) {
            failure = Format("%s: Serial communications lost.", what);
            return false;
        }
        if (g_InstrumentLink.IsIdle())
            return true;
        Sleep(kPageTick);
    }
}

bool Streamed(std::string& failure, const char* what)
{
    if (!Await(failure, what))
        return false;
    const int sent = g_InstrumentLink.GetLinesSent();
    const int count = g_InstrumentLink.GetRecordCount();
    // The master image announces one record more than it holds.
    if (sent != count && sent != count - 1) {
        failure = Format("%s: %d of %d records sent", what, sent, count);
        return false;
    }
    return true;
}

bool MasterUpgrade(std::string& failure)
{
    CInstrumentLink& link = g_InstrumentLink;
    link.Reset();
    link.SetSpeed(115200);
    link.RequestBootPrompt();
    if (!Await(failure, "boot prompt"))
        return false;
    link.RequestFlashMonitor();
    if (!Await(failure, "flash monitor"))
        return false;
    link.Reset();
    if (!link.StartMasterDownload()) {
        failure = "master image: " + link.GetLastBuildError();
        return false;
    }
    if (!Await(failure, "download start"))
        return false;
    link.StartRecordStream();
    if (!Streamed(failure, "master stream"))
        return false;
    link.AddUpgradeFlags(2);
    return true;
}

bool SlaveUpgrade(std::string& failure, int channel)
{
    CInstrumentLink& link = g_InstrumentLink;
    link.Reset();
    link.SetSpeed(19200);
    link.SetChannel(channel);
    link.RequestSlaveUpgrade();
    if (!Await(failure, "slave jump"))
        return false;
    link.RequestSlaveVersion();
    if (!Await(failure, "slave version"))
        return false;
    if (!link.StartSlaveDownload()) {
        failure = "slave image: " + link.GetLastBuildError();
        return false;
    }
    if (!Await(failure, "slave erase"))
        return false;
    Sleep(CInstrumentLink::kEraseSettle);
    link.StartRecordStream();
    if (!Streamed(failure, "slave stream"))
        return false;
    link.AddUpgradeFlags(8);
    return true;
}

void Usage()
{
    std::fprintf(stderr, "usage: vorlane-soak [--runs N] [--speedup F]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--simulator") == 0)
        return RunSimulator();

    long runs = 200;
    double speedup = 20.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::strtol(argv[++i], &end, 10);
            if (!end || *end || runs < 1 || runs > 1000000) {
                Usage();
                return 2;
            }
        } else if (arg == "--speedup" && i + 1 < argc) {
            speedup = std::strtod(argv[++i], &end);
            if (!end || *end || !(speedup >= 1.0 && speedup <= 1000.0)) {
                Usage();
                return 2;
            }
        } else {
            Usage();
            return 2;
        }
    }

    // Both processes on the same sped-up clock, with named objects and
    // settings of their own, and the log in a folder of the run's.
    char home[] = "/tmp/vorlane-soak-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("vorlane-soak: temporary folder");
        return 1;
    }
    // The engine's global objects read the clock before main: install it.
    static CSystemClock s_clock(speedup);
    SetClock(&s_clock);
    setenv("VORLANE_SPEEDUP", Format("%g", speedup).c_str(), 1);
    setenv("VORLANE_IPC_NAMESPACE", Format("soak%d", static_cast<int>(getpid())).c_str(), 1);
    setenv("XDG_CONFIG_HOME", home, 1);
    setenv("XDG_STATE_HOME", home, 1);
    unsetenv("VORLANE_SIM_FAULTS");
    SetProfileApplication("Tarvell", "VorlaneSoak");
    g_Log.SetDefaultPath(std::string(home) + "/VorlaneSoak_Log.txt");

    CSimulatorChild sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "vorlane-soak: the simulator did not start\n");
        return 1;
    }
    g_pfnOpenPort = &OpenSimulatedPort;
    g_LinkThread.Start();
    Sleep(CLinkThread::kSettleAfterOpen + 100);
    if (!g_InstrumentLink.IsOpen()) {
        std::fprintf(stderr, "vorlane-soak: the simulated port did not open\n");
        return 1;
    }

    std::printf("vorlane-soak: %ld demo upgrades (master, slave CH 01) at %gx clock, simulator pid %d\n", runs, speedup,
                static_cast<int>(sim.Pid()));
    PrintFigures("start", getpid(), sim.Pid());
    std::fflush(stdout);

    const auto began = std::chrono::steady_clock::now();
    long failed = 0;
    long lastRecords = sim.RecordLines();
    for (long run = 1; run <= runs; ++run) {
        std::string failure;
        bool ok = MasterUpgrade(failure);
        const long masterSent = g_InstrumentLink.GetLinesSent();
        ok = ok && SlaveUpgrade(failure, 1);
        const long slaveSent = g_InstrumentLink.GetLinesSent();
        // What the simulator acknowledges: every record line of both streams
        // reached it, and the slave download took every one of its records.
        unsigned taken = 0, refused = 0;
        const long records = sim.RecordLines(&taken, &refused);
        if (ok && records < 0) {
            ok = false;
            failure = "the simulator does not answer";
        } else if (ok && records - lastRecords < masterSent + slaveSent) {
            ok = false;
            failure = Format("the simulator received %ld record lines, %ld were sent", records - lastRecords,
                             masterSent + slaveSent);
        } else if (ok && (taken != static_cast<unsigned>(slaveSent) || refused != 0)) {
            ok = false;
            failure = Format("the slave download took %u of %ld records (%u refused)", taken, slaveSent, refused);
        }
        lastRecords = records;
        if (!ok) {
            ++failed;
            std::printf("run %ld FAILED: %s\n", run, failure.c_str());
        }
        if (run % 20 == 0 || run == runs) {
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::printf("  %ld runs, %ld failed, %.1f s, %.2f s per run\n", run, failed, s, s / static_cast<double>(run));
            std::fflush(stdout);
        }
    }
    int flags = 0;
    g_InstrumentLink.GetUpgradeFlags(flags);
    PrintFigures("end", getpid(), sim.Pid());
    std::printf("records the simulator received: %ld; upgrade flags %d\n", lastRecords, flags);

    g_LinkThread.Stop(1);
    const int simStatus = sim.Stop();
    std::printf("%s: %ld of %ld runs completed and checked; simulator ended with status %d\n",
                failed ? "FAILED" : "OK", runs - failed, runs, simStatus);
    g_Log.Close();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return failed || simStatus != 0 ? 1 : 0;
}
