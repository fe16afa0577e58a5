// Faults of the programs' surroundings: an unwritable log folder, settings
// that cannot be read or hold garbage, a simulator or a wizard killed while
// it holds the mailbox lock, locks left by killed programs, a port another
// program holds. Other processes are children running this binary.
#include "ChildProcess.h"
#include "EngineRig.h"

#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "simulator/SimPtyService.h"
#include "simulator/SimQylThread.h"
#include "transport/ComPort.h"
#include "transport/mailbox/SerialSimMMF.h"
#include "transport/SimulatedPort.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr const char* kSpeedUp = "VORLANE_SPEEDUP=10";

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// This binary again, running one of the FaultsChild cases below; what it
// tells its parent it prints after "@@ ".
bool SpawnChild(CChildProcess& child, const char* name, std::vector<std::string> env = {})
{
    env.push_back("VORLANE_FAULTS_CHILD=1");
    env.push_back(kSpeedUp);
    return child.Spawn({ExecutablePath(), "--gtest_also_run_disabled_tests",
                        std::string("--gtest_filter=FaultsChild.DISABLED_") + name},
                       env);
}

// ---- settings ----------------------------------------------------------------

struct SSettingsRow {
    const char* name;
    std::string content;  // the file as found
    int kolv;             // what "KOLV" then reads, default 5
};

TEST(SettingsFaults, GarbageReadsAsDefaultsAndAWriteKeepsEveryLine)
{
    const SSettingsRow rows[] = {
        {"binary garbage", std::string("\x00\xff\xfe[[[==\n\x01\x02\x7f", 12), 5},
        {"good lines among garbage", "junk\n[Settings]\nKOLV=3\n\x7f\x80 noise\nVUSK=notanumber\n", 3},
        {"number out of range", "[Settings]\nKOLV=99999999999\n", 5},
        {"number with trailing text", "[Settings]\nKOLV=4x\n", 5},
        {"very long line", std::string(1 << 20, 'A') + "\n[Settings]\nKOLV=4\n", 4},
        {"no line end at the end", "[Settings]\nKOLV=6", 6},
    };
    const std::string path = Profile().Path();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    for (const SSettingsRow& row : rows) {
        SCOPED_TRACE(row.name);
        Spit(path, row.content);
        CProfile p(path);
        EXPECT_EQ(p.GetInt("Settings", "KOLV", 5), row.kolv);
        EXPECT_EQ(p.GetInt("Settings", "VUSK", 9), 9);
        EXPECT_EQ(p.GetString("Settings", "Serial Port", "none"), "none");
        ASSERT_TRUE(p.WriteInt("Settings", "COMCheck", 1));
        EXPECT_EQ(p.GetInt("Settings", "COMCheck", 0), 1);
        EXPECT_EQ(p.GetInt("Settings", "KOLV", 5), row.kolv);
        // Nothing that was there is lost: every line is still in the file.
        const std::string after = Slurp(path);
        std::istringstream lines(row.content);
        std::string line;
        while (std::getline(lines, line))
            EXPECT_NE(after.find(line), std::string::npos) << CSerialConnection::TraceText(line.substr(0, 40));
    }
    unlink(path.c_str());
}

TEST(SettingsFaults, FolderInThePlaceOfTheFileIsLeftAlone)
{
    const std::string path = Profile().Path();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    CProfile p(path);
    EXPECT_EQ(p.GetInt("Settings", "KOLV", 5), 5);
    EXPECT_FALSE(p.WriteInt("Settings", "KOLV", 1));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    rmdir(path.c_str());
}

// Another user's settings file (left by a run under sudo, say) in our own
// folder: we cannot read it, so a write must not replace it.
TEST(SettingsFaults, FileWeCannotReadIsNotReplacedByAWrite)
{
    char pattern[] = "/tmp/vorlane-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/VorlaneFyx.conf";
    const std::string original = "[Settings]\nKOLV=3\nSerial Port=2\n";
    Spit(path, original);
    const bool root = geteuid() == 0;
    // As root the file stays root's and the writer becomes nobody; as an
    // ordinary user the file loses its read permission.
    ASSERT_EQ(chmod(dir.c_str(), root ? 0777 : 0700), 0);
    ASSERT_EQ(chmod(path.c_str(), root ? 0600 : 0200), 0);
    CChildProcess writer([&] {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0))
            return 3;
        CProfile p(path);
        const bool readsDefault = p.GetInt("Settings", "KOLV", 5) == 5;
        const bool wrote = p.WriteInt("Settings", "COMCheck", 1);
        return readsDefault ? (wrote ? 1 : 0) : 2;
    });
    EXPECT_EQ(writer.Wait(), 0) << "1: the write went through; 2: the file was readable";
    chmod(path.c_str(), 0600);
    EXPECT_EQ(Slurp(path), original);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// ---- log ---------------------------------------------------------------------

TEST(LogFaults, UnwritableLogFolderIsReportedOnceAndTheRunGoesOn)
{
    // A plain file where the log's folder should be: nobody can create it.
    char pattern[] = "/tmp/vorlane-nolog-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    CChildProcess child;
    ASSERT_TRUE(SpawnChild(child, "RunWithUnwritableLog",
                           {std::string("FAULTS_LOG_PATH=") + pattern + "/Tarvell/VorlaneFyx_Log.txt"}));
    EXPECT_EQ(child.ReadMarked(60000ms), "slave download done");
    EXPECT_EQ(child.Wait(30000ms), 0);
    EXPECT_EQ(Count(child.Errors(), "Error creating the log file.  Logging will not be used"), 1u) << child.Errors();
    unlink(pattern);
}

TEST(FaultsChild, DISABLED_RunWithUnwritableLog)
{
    g_Log.SetDefaultPath(std::getenv("FAULTS_LOG_PATH"));
    // Other threads log at the same time as the engine's own traces.
    std::vector<std::thread> loggers;
    for (int i = 0; i < 4; ++i)
        loggers.emplace_back([] {
            for (int k = 0; k < 200; ++k) {
                g_Log.EnsureOpen();
                g_Log.LogMessage("logger line %d", k);
            }
        });
    CEngineRig rig{CSimFaults()};
    const bool done = rig.RunSlave({5});
    for (std::thread& t : loggers)
        t.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(g_Log.IsOpen());
    int flags = 0;
    rig.m_link.GetUpgradeFlags(flags);
    if (done && flags == 8)
        std::printf("@@ slave download done\n");
    std::fflush(stdout);
}

// ---- mailbox -----------------------------------------------------------------

// The wizard's side of demo mode in this process: the engine on the
// simulated port, its clock sped up as the children's.
class CDemoWizard {
public:
    CDemoWizard()
    {
        SetClock(&m_clock);
        m_saved = g_pfnOpenPort;
        g_pfnOpenPort = &OpenSimulatedPort;
        m_pPort = OpenSimulatedPort(0, 19200, 'N', 8, 1);
        if (m_pPort)
            m_pRig = std::make_unique<CEngineRig>(m_pPort, true);
    }
    ~CDemoWizard()
    {
        m_pRig.reset();
        if (m_pPort)
            m_pPort->ops.Close(m_pPort);
        g_pfnOpenPort = m_saved;
        SetClock(nullptr);
    }
    bool Ok() const { return m_pRig != nullptr; }
    CEngineRig& Rig() { return *m_pRig; }
    // One identity exchange; true when the simulator's versions came back.
    bool Identify()
    {
        m_pRig->m_link.Reset();
        m_pRig->m_link.RequestIdentity();
        if (m_pRig->Await(30000) != CEngineRig::IDLE)
            return false;
        float master = 0, slave = 0;
        m_pRig->m_link.GetVersions(master, slave);
        return slave > 1.01f && slave < 1.03f;
    }

private:
    CSystemClock m_clock{10.0};
    PortOpenFn m_saved = nullptr;
    CommPort* m_pPort = nullptr;
    std::unique_ptr<CEngineRig> m_pRig;
};

TEST(MailboxFaults, SimulatorKilledHoldingTheLockIsTakenOverAndANewOneServes)
{
    CChildProcess first;
    ASSERT_TRUE(SpawnChild(first, "Simulator"));
    ASSERT_EQ(first.ReadMarked(), "ready");
    CDemoWizard wizard;
    ASSERT_TRUE(wizard.Ok());
    EXPECT_TRUE(wizard.Identify());

    first.Signal(SIGUSR1);  // takes the mailbox lock and keeps it
    ASSERT_EQ(first.ReadMarked(), "holding");
    first.Signal(SIGKILL);
    first.Wait();

    // The wizard's next block access takes the abandoned lock over instead
    // of hanging; with no simulator the query stays unanswered.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wizard.Identify());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    CChildProcess second;
    ASSERT_TRUE(SpawnChild(second, "Simulator"));
    ASSERT_EQ(second.ReadMarked(), "ready");
    EXPECT_TRUE(wizard.Identify());
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(), 0);
}

TEST(MailboxFaults, ObjectsOfAKilledWizardAndSimulatorDoNotBlockANewRun)
{
    {
        CChildProcess simulator, wizard;
        ASSERT_TRUE(SpawnChild(simulator, "Simulator"));
        ASSERT_EQ(simulator.ReadMarked(), "ready");
        ASSERT_TRUE(SpawnChild(wizard, "WizardHoldingTheLock"));
        ASSERT_EQ(wizard.ReadMarked(), "holding");
        wizard.Signal(SIGKILL);
        simulator.Signal(SIGKILL);
        wizard.Wait();
        simulator.Wait();
    }
    CChildProcess simulator;
    ASSERT_TRUE(SpawnChild(simulator, "Simulator"));
    ASSERT_EQ(simulator.ReadMarked(), "ready");
    CDemoWizard wizard;
    ASSERT_TRUE(wizard.Ok());
    EXPECT_TRUE(wizard.Identify());
    simulator.Signal(SIGTERM);
    EXPECT_EQ(simulator.Wait(), 0);
}

// A simulator process told by VORLANE_SIM_FAULTS to lose the answer to the
// third record line: the wizard's side re-sends it and the download is done.
TEST(MailboxFaults, FaultsFromTheEnvironmentReachASimulatorProcess)
{
    CChildProcess simulator;
    ASSERT_TRUE(SpawnChild(simulator, "Simulator", {"VORLANE_SIM_FAULTS=drop=r3"}));
    ASSERT_EQ(simulator.ReadMarked(), "ready");
    CDemoWizard wizard;
    ASSERT_TRUE(wizard.Ok());
    EXPECT_TRUE(wizard.Rig().RunSlave({1}, 120000)) << wizard.Rig().strText;
    const int sent = wizard.Rig().m_link.GetLinesSent();
    simulator.Signal(SIGUSR2);
    unsigned records = 0;
    ASSERT_EQ(std::sscanf(simulator.ReadMarked().c_str(), "records %u", &records), 1);
    EXPECT_GT(sent, 20);
    EXPECT_EQ(records, static_cast<unsigned>(sent) + 1);  // the third twice
    simulator.Signal(SIGTERM);
    EXPECT_EQ(simulator.Wait(), 0);
}

// The simulator's worker until SIGTERM; SIGUSR1 makes it take the mailbox
// lock from outside the worker and keep it; SIGUSR2 prints the record lines
// it has received.
TEST(FaultsChild, DISABLED_Simulator)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    CSimQylThread sim;
    sim.Start();
    for (int i = 0; i < 500 && !g_pSerialSimMMF; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(g_pSerialSimMMF, nullptr);
    std::printf("@@ ready\n");
    std::fflush(stdout);
    for (;;) {
        int sig = 0;
        sigwait(&set, &sig);
        if (sig == SIGTERM)
            break;
        if (sig == SIGUSR2) {
            SSimSnapshot snap;
            sim.GetSnapshot(snap);
            std::printf("@@ records %u\n", snap.nRecordLines);
            std::fflush(stdout);
            continue;
        }
        CSerialSimMMF holder;  // the same block and lock
        ASSERT_NE(holder.GetBuffer(CSerialSimMMF::kBlockSize), nullptr);
        std::printf("@@ holding\n");
        std::fflush(stdout);
        pause();
    }
    sim.Stop(1);
}

TEST(FaultsChild, DISABLED_WizardHoldingTheLock)
{
    g_pfnOpenPort = &OpenSimulatedPort;
    CommPort* port = OpenSimulatedPort(0, 19200, 'N', 8, 1);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(WriteString(port, "*IDN?\r", -1), 0);
    ASSERT_NE(g_pSerialSimMMF->GetBuffer(CSerialSimMMF::kBlockSize), nullptr);
    std::printf("@@ holding\n");
    std::fflush(stdout);
    pause();
}

// ---- ports -------------------------------------------------------------------

class PortFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_service.Start(CSimPtyService::SOptions())) << m_service.LastError();
        m_strDevice = m_service.SlavePath();
        ASSERT_TRUE(Profile().WriteString("Settings", "COM1 Device", m_strDevice));
    }
    void TearDown() override { m_service.Stop(); }
    CSimPtyService m_service;
    std::string m_strDevice;
};

TEST_F(PortFaults, PortHeldByAnotherProgramIsInUse)
{
    CChildProcess holder([&] {
        // Another serial program: it opens the device and takes the lock.
        int fd = open(m_strDevice.c_str(), O_RDWR | O_NOCTTY);
        std::printf("%s\n", fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? "y" : "n");
        std::fflush(stdout);
        pause();
        return 0;
    });
    ASSERT_EQ(holder.ReadLine(), "y");
    CommPort* port = OpenComPort(0, 19200, 'N', 8, 1);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->nStatus, COMM_IN_USE);
    EXPECT_STREQ(CommStatusText(port->nStatus), "In use");
    // A port in use is not written to: the engine's writes fail, nothing is
    // awaited, nothing is reported as done.
    EXPECT_NE(WriteString(port, "*IDN?\r", -1), 0);
    port->ops.Close(port);
    holder.Kill();
    // Once the other program is gone the port opens.
    port = OpenComPort(0, 19200, 'N', 8, 1);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->nStatus, COMM_SUCCESS) << CommStatusText(port->nStatus);
    port->ops.Close(port);
}

TEST_F(PortFaults, LockOfAKilledWizardDoesNotBlockTheNextRun)
{
    CChildProcess child;
    ASSERT_TRUE(SpawnChild(child, "ComPortHolder", {"FAULTS_DEVICE=" + m_strDevice}));
    ASSERT_EQ(child.ReadMarked(), "open");
    CommPort* busy = OpenComPort(0, 19200, 'N', 8, 1);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->nStatus, COMM_IN_USE);
    busy->ops.Close(busy);
    child.Signal(SIGKILL);  // its lock file stays behind, naming a dead process
    child.Wait();
    CommPort* port = OpenComPort(0, 19200, 'N', 8, 1);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->nStatus, COMM_SUCCESS) << CommStatusText(port->nStatus);
    EXPECT_EQ(WriteString(port, "*IDN?\r", -1), 0);
    port->ops.Close(port);
}

TEST(FaultsChild, DISABLED_ComPortHolder)
{
    ASSERT_TRUE(Profile().WriteString("Settings", "COM1 Device", std::getenv("FAULTS_DEVICE")));
    CommPort* port = OpenComPort(0, 19200, 'N', 8, 1);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->nStatus, COMM_SUCCESS) << CommStatusText(port->nStatus);
    std::printf("@@ open\n");
    std::fflush(stdout);
    pause();
}

}  // namespace
