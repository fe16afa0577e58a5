// The instance lock and its socket across real processes: this binary is
// started again in a role (VORLANE_IPC_TEST_ROLE) to play the other side.
#include "ChildProcess.h"

#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SimulatorClient.h"
#include "platform/ipc/SimulatorPresence.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/ipc/WizardWatch.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

constexpr const char* kTestName = "{6E4C2B7A-TEST}";

// Writes straight to descriptor 1, so no stdio buffer holds a line back while the parent waits for
// it, and none is lost at the _exit that ends a role.
void Say(const std::string& line)
{
    std::string text = line + "\n";
    (void)!write(1, text.data(), text.size());
}

// An unset variable gives `dflt`; one that is set but empty gives the empty string.
std::string Env(const char* key, const char* dflt = "")
{
    const char* v = std::getenv(key);
    return v ? v : dflt;
}

// Waits on the notify descriptor and dispatches until `done` or 20 s.
template <class Done>
void Serve(int notifyFd, const std::function<int()>& dispatch, Done done)
{
    // Real time, so a sped-up clock does not shorten the limit.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) {
        pollfd p = {notifyFd, POLLIN, 0};
        // The 50 ms limit lets the loop look at `done` and the deadline again when nothing is
        // signalled.
        if (poll(&p, 1, 50) > 0)
            dispatch();
    }
}

// Plays the first instance. READY is printed once the handler is set, so a parent that has read it
// may post at once. The exit code is 0 after message 99, 3 when Create fails and 4 when 20 s pass
// without a 99.
int RoleHolder()
{
    CSingleInstance inst(Env("IPC_NAME"));
    if (!inst.Create()) {
        Say(inst.AnotherInstanceRunning() ? "SECOND" : "ERROR " + inst.Error());
        return 3;
    }
    bool quit = false;
    inst.SetHandler([&](unsigned long w, long l) {
        Say(Format("MSG %lu %ld", w, l));
        // Message 99 is these tests' own sign to end. Or-ing with the old value keeps it set when
        // another message follows in the same Dispatch.
        quit = quit || w == 99;
    });
    Say("READY");
    Serve(inst.NotifyFd(), [&] { return inst.Dispatch(); }, [&] { return quit; });
    return quit ? 0 : 4;
}

// Plays a start that is expected to come second, and tells the outcome by its exit code: 10 when
// it was told so and its message was posted, 11 when the post failed, 12 when Create failed for
// another reason, 20 when it became first.
int RoleSecond()
{
    CSingleInstance inst(Env("IPC_NAME"));
    if (inst.Create()) {
        Say("FIRST");
        return 20;
    }
    if (!inst.AnotherInstanceRunning())
        return 12;
    return CSingleInstance::Post(Env("IPC_NAME"), 7, -3) ? 10 : 11;
}

// Plays one simulator start. A claim other than CLAIM_FIRST ends the process with 10 plus the
// claim's value, which the tests compare against; the first one serves until it is told to close
// (0) or 20 s pass (4).
int RoleSim()
{
    CSimulatorPresence presence;
    bool closed = false;
    presence.SetHandlers([&] { Say("CLOSE"); closed = true; }, [&] { Say("RESTORE"); });
    auto r = presence.Claim();
    if (r != CSimulatorPresence::CLAIM_FIRST) {
        Say(r == CSimulatorPresence::CLAIM_RESTORED ? "RESTORED" : r == CSimulatorPresence::CLAIM_UNREACHED ? "UNREACHED" : "FAILED");
        return 10 + r;
    }
    Say("FIRST");
    int upAfter = std::atoi(Env("SIM_UP_AFTER", "0").c_str());
    // A negative SIM_UP_AFTER skips SetUp, which gives a simulator that holds the claim but is not
    // up.
    if (upAfter >= 0) {
        Sleep(static_cast<uint32_t>(upAfter));
        presence.SetUp();
        Say("UP");
    }
    Serve(presence.NotifyFd(), [&] { return presence.Dispatch(); }, [&] { return closed; });
    return closed ? 0 : 4;
}

// Connects with another effective user id and sends a message by hand.
int RoleIntruder()
{
    // Keep the capabilities across the uid change, so the private folder can
    // still be entered: only the credential the socket reports changes.
    if (prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0 ||
        setresuid(static_cast<uid_t>(-1), 65534, static_cast<uid_t>(-1)) != 0) {
        // Lets the parent skip its test instead of failing where the process may not change its
        // user id.
        Say("NOPRIV");
        return 30;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = Env("IPC_SOCKET");
    // The address was zeroed and the copy leaves out the last byte, so the path stays terminated
    // even when it is cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return 31;
    // The listener may have hung up on us already: that is the refusal.
    (void)!send(fd, "MSG 5 5\n", 8, MSG_NOSIGNAL);
    char buf[16] = {};
    ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
    // End of file and a receive error both count as refused. MSG_NOSIGNAL on the send keeps a
    // listener that has hung up from ending this process by SIGPIPE before it can report.
    Say(n > 0 ? std::string("REPLY ") + buf : "REFUSED");
    return 0;
}

// Turns this process into the other side when VORLANE_IPC_TEST_ROLE is set, and leaves with the
// role's result as exit code, 99 for an unknown role. Without the variable it returns 0 and the
// tests run as usual.
int RunRoleIfAsked()
{
    std::string role = Env("VORLANE_IPC_TEST_ROLE");
    if (role.empty())
        return 0;
    int rc = role == "holder" ? RoleHolder() : role == "second" ? RoleSecond() : role == "sim" ? RoleSim()
           : role == "intruder" ? RoleIntruder() : 99;
    // Skips exit handlers and static destructors, as the role runs while static initialisation is
    // still under way.
    _exit(rc);
}
// Initialised before main, so a child started in a role does not go on to the test runner.
const int g_role = RunRoleIfAsked();

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)g_role;
        // Named after the running test, so that what one test leaves behind, such as a killed
        // holder's socket, is not met by another.
        UseFreshIpcNamespace(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Environment entries for a child: its role, the instance name both sides share, and at most
    // one more KEY=value setting.
    static std::vector<std::string> Role(const char* role, const std::string& extra = "")
    {
        std::vector<std::string> env{std::string("VORLANE_IPC_TEST_ROLE=") + role, std::string("IPC_NAME=") + kTestName};
        if (!extra.empty())
            env.push_back(extra);
        return env;
    }
};

TEST_F(InstanceTest, SecondStartIsToldAndItsMessageReachesTheFirst)
{
    CChildProcess first(Role("holder"));
    ASSERT_EQ(first.ReadLine(), "READY");

    CChildProcess second(Role("second"));
    // RoleSecond's code for "told it is second, message posted". The 7 and -3 it sends also show
    // that a negative second number arrives intact.
    EXPECT_EQ(second.Wait(), 10) << "second start must see the first and hand its message over";
    EXPECT_EQ(first.ReadLine(), "MSG 7 -3");

    // A third start in this process too, then the first is told to end.
    CSingleInstance third(kTestName);
    // A failed Create leaves the object usable: this same `third` becomes the first instance at
    // the end of the test.
    EXPECT_FALSE(third.Create());
    EXPECT_TRUE(third.AnotherInstanceRunning());
    EXPECT_TRUE(CSingleInstance::IsHeld(kTestName));
    EXPECT_TRUE(CSingleInstance::Post(kTestName, 99, 0));
    EXPECT_EQ(first.ReadLine(), "MSG 99 0");
    // Waiting for the exit comes before the checks below, which could otherwise still find the
    // lock and socket of a holder that is on its way out.
    EXPECT_EQ(first.Wait(), 0);

    // Ended cleanly: nobody holds it, its socket is gone, we can be first.
    EXPECT_FALSE(CSingleInstance::IsHeld(kTestName));
    struct stat st;
    EXPECT_NE(lstat(CSingleInstance::SocketPath(kTestName).c_str(), &st), 0);
    EXPECT_TRUE(third.Create());
}

TEST_F(InstanceTest, KilledOwnerLeavesTheNextStartFirst)
{
    CChildProcess first(Role("holder"));
    ASSERT_EQ(first.ReadLine(), "READY");
    // SIGKILL leaves the holder no chance to tidy up. Kill reports a death by signal as 128 plus
    // its number, here 128 + 9 = 137.
    EXPECT_EQ(first.Kill(SIGKILL), 128 + SIGKILL);

    // The dead owner's socket file is still there, and nobody listens on it.
    struct stat st;
    ASSERT_EQ(lstat(CSingleInstance::SocketPath(kTestName).c_str(), &st), 0);
    // A socket file without a living owner must not count: the post has to fail and the name has
    // to read as free, although the path still exists.
    EXPECT_FALSE(CSingleInstance::Post(kTestName, 1, 0));
    EXPECT_FALSE(CSingleInstance::IsHeld(kTestName));

    CChildProcess next(Role("holder"));
    ASSERT_EQ(next.ReadLine(), "READY") << "a crash must not make the next start think it is second";
    EXPECT_TRUE(CSingleInstance::Post(kTestName, 99, 1)) << "the stale socket must have been replaced";
    EXPECT_EQ(next.ReadLine(), "MSG 99 1");
    EXPECT_EQ(next.Wait(), 0);
}

TEST_F(InstanceTest, FilesArePrivateAndStateIsReported)
{
    EXPECT_EQ(CSingleInstance::Query(kTestName), CSingleInstance::STATE_NONE);
    CSingleInstance inst(kTestName);
    ASSERT_TRUE(inst.Create()) << inst.Error();
    EXPECT_FALSE(inst.AnotherInstanceRunning());

    struct stat st;
    ASSERT_EQ(stat(UserRuntimeDir().c_str(), &st), 0);
    // The mask 0777 leaves the permission bits and drops the file type, which S_ISREG and S_ISSOCK
    // check separately below.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // lstat does not follow links, so a symbolic link in place of the lock or the socket would
    // fail the type check.
    ASSERT_EQ(lstat(CSingleInstance::LockPath(kTestName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat(CSingleInstance::SocketPath(kTestName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Answered by the listener without the owner dispatching.
    EXPECT_EQ(CSingleInstance::Query(kTestName), CSingleInstance::STATE_STARTING);
    inst.SetUp();
    EXPECT_EQ(CSingleInstance::Query(kTestName), CSingleInstance::STATE_UP);

    // Messages wait for Dispatch, in order, on the owner's thread.
    std::vector<std::pair<unsigned long, long>> got;
    inst.SetHandler([&](unsigned long w, long l) { got.emplace_back(w, l); });
    EXPECT_TRUE(CSingleInstance::Post(kTestName, 0, 0));
    // The largest unsigned 32-bit number and one next to the smallest signed one must come through
    // unchanged.
    EXPECT_TRUE(CSingleInstance::Post(kTestName, 4294967295ul, -2147483647l));
    // Both posts have returned true and the handler has still not run: success means the message
    // was taken, not that it was handled.
    EXPECT_TRUE(got.empty());
    pollfd p = {inst.NotifyFd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 2000), 1);
    // One call hands over everything that is waiting and returns the number of messages, here the
    // two posted above.
    EXPECT_EQ(inst.Dispatch(), 2);
    EXPECT_EQ(got, (std::vector<std::pair<unsigned long, long>>{{0, 0}, {4294967295ul, -2147483647l}}));
}

TEST_F(InstanceTest, NamesTooLongForASocketPathStillWork)
{
    // A path holding all 150 characters would not fit into sun_path, which has 108 bytes on Linux.
    std::string longName(150, 'n');
    CSingleInstance inst(longName);
    ASSERT_TRUE(inst.Create()) << inst.Error();
    // Strictly less, so that the terminating zero fits too.
    EXPECT_LT(CSingleInstance::SocketPath(longName).size(), sizeof(sockaddr_un{}.sun_path));
    // The two names differ in their 151st character alone, so merely cutting a long name short
    // would give both the same path.
    EXPECT_NE(CSingleInstance::SocketPath(longName), CSingleInstance::SocketPath(longName + "x"));
    EXPECT_TRUE(CSingleInstance::Post(longName, 3, 3));
}

TEST_F(InstanceTest, MalformedLinesAreRefused)
{
    CSingleInstance inst(kTestName);
    ASSERT_TRUE(inst.Create());
    int count = 0;
    inst.SetHandler([&](unsigned long, long) { ++count; });
    // The lines cover missing numbers, a word or a lone sign in place of a number, one number too
    // many, a negative or overflowing first number, and a command the socket does not take.
    for (const char* line : {"MSG\n", "MSG 1\n", "MSG x 1\n", "MSG 1 2 3\n", "MSG -1 0\n", "RESTORE 0 0\n",
                             "MSG 99999999999999999999999 0\n", "MSG 1 -\n"}) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, CSingleInstance::SocketPath(kTestName).c_str(), sizeof addr.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_GT(write(fd, line, std::strlen(line)), 0);
        char buf[8] = {};
        // Reads at most 7 bytes into 8 zeroed ones, so the answer is terminated for the
        // comparison.
        EXPECT_GT(read(fd, buf, sizeof buf - 1), 0);
        EXPECT_STREQ(buf, "ERR\n") << line;
        close(fd);
    }
    // The count alone would be 0 before any Dispatch; a result of 0 here shows that no refused
    // line was queued either.
    EXPECT_EQ(inst.Dispatch(), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(InstanceTest, PeersOfAnotherUserAreRefused)
{
    EXPECT_TRUE(CSingleInstance::PeerAllowed(geteuid()));
    EXPECT_FALSE(CSingleInstance::PeerAllowed(geteuid() + 1));
    // Says that root is refused unless we are root. As user 1000, PeerAllowed(0) must be false; as
    // root the second half is false and the check passes either way.
    EXPECT_FALSE(CSingleInstance::PeerAllowed(0) && geteuid() != 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "a real second user needs root";

    CSingleInstance inst(kTestName);
    ASSERT_TRUE(inst.Create());
    int count = 0;
    inst.SetHandler([&](unsigned long, long) { ++count; });
    // The socket path is handed over whole because the intruder connects by hand, not through
    // CSingleInstance.
    CChildProcess intruder(Role("intruder", "IPC_SOCKET=" + CSingleInstance::SocketPath(kTestName)));
    std::string answer = intruder.ReadLine();
    if (answer == "NOPRIV")
        GTEST_SKIP() << "this root may not change its user id";
    EXPECT_EQ(answer, "REFUSED");
    EXPECT_EQ(intruder.Wait(), 0);
    // The refusal comes before queuing, so there is nothing to dispatch for the other user's
    // message.
    EXPECT_EQ(inst.Dispatch(), 0);
    EXPECT_EQ(count, 0);
    // Our own user still gets through.
    EXPECT_TRUE(CSingleInstance::Post(kTestName, 2, 0));
    EXPECT_EQ(inst.Dispatch(), 1);
}

// --- The simulator presence, both sides in separate processes ---

TEST_F(InstanceTest, SecondSimulatorWaitsForTheFirstToBeUpThenRestoresIt)
{
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());
    // The first one takes 1.5 s (clock) to be up; the second must wait for that.
    CChildProcess first(Role("sim", "SIM_UP_AFTER=1500"));
    ASSERT_EQ(first.ReadLine(), "FIRST");
    EXPECT_TRUE(CSimulatorClient::IsSimulatorPresent());
    // Started while the first is still in its delay, so the second claims against a simulator that
    // exists but is not up yet.
    CChildProcess second(Role("sim"));
    EXPECT_EQ(first.ReadLine(), "UP");
    EXPECT_EQ(second.ReadLine(), "RESTORED");
    // RoleSim adds 10 to the claim's value, which keeps these codes apart from its 0 and 4.
    EXPECT_EQ(second.Wait(6000), 10 + CSimulatorPresence::CLAIM_RESTORED);
    EXPECT_EQ(first.ReadLine(), "RESTORE");

    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorRestore));
    EXPECT_EQ(first.ReadLine(), "RESTORE");
    // Wait gives -1 when the process is still running after the 300 ms.
    EXPECT_EQ(first.Wait(300), -1) << "restore must not end it";
    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorClose));
    EXPECT_EQ(first.ReadLine(), "CLOSE");
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());
    EXPECT_FALSE(CSimulatorClient::SendSimulatorMessage(kSimulatorClose));
}

TEST_F(InstanceTest, SecondSimulatorGivesUpWaitingAfterFiveSeconds)
{
    // Never up: the second start waits 5 s of clock time (sped up here) and
    // asks anyway; the message is taken and delivered.
    CChildProcess first(Role("sim", "SIM_UP_AFTER=-1"));
    ASSERT_EQ(first.ReadLine(), "FIRST");
    auto t0 = std::chrono::steady_clock::now();
    // Built without Role because the speed-up is meant for this child alone; the sim role does not
    // read IPC_NAME.
    CChildProcess second({"VORLANE_IPC_TEST_ROLE=sim", "VORLANE_SPEEDUP=10"});
    EXPECT_EQ(second.Wait(5000), 10 + CSimulatorPresence::CLAIM_RESTORED);
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A little slack below 0.5 s. The upper limit is left to the Wait above, since starting a
    // process adds time of its own.
    EXPECT_GT(real, 0.45) << "must wait its 5 s (0.5 s real at speed-up 10)";
    EXPECT_EQ(first.ReadLine(), "RESTORE");
    // It was told to restore, not to close, so it would go on serving until its 20 s ran out.
    first.Kill();
}

TEST_F(InstanceTest, KilledSimulatorDoesNotBlockTheNextOne)
{
    CChildProcess first(Role("sim"));
    ASSERT_EQ(first.ReadLine(), "FIRST");
    first.Kill(SIGKILL);
    // A simulator that died without closing must read as absent, or the next start would try to
    // restore it.
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());
    CChildProcess next(Role("sim"));
    EXPECT_EQ(next.ReadLine(), "FIRST");
    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(kSimulatorClose));
    EXPECT_EQ(next.Wait(), 0);
}

// --- Finding and starting the simulator program ---

class SimulatorStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorlane-simstart-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        // `wizard` plays the folder the program is looked for in; `simulator` is its neighbour,
        // used as a wrong place to look and as the target of links.
        mkdir((m_root + "/wizard").c_str(), 0700);
        mkdir((m_root + "/simulator").c_str(), 0700);
    }
    void TearDown() override { (void)!system(("rm -rf '" + m_root + "'").c_str()); }
    // Puts a shell script in the place of a program. The stream is a temporary, so the file is
    // written and closed before chmod, which is needed because a new stream file gets no execute
    // bits.
    void Script(const std::string& path, const std::string& body, mode_t mode = 0700)
    {
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), mode);
    }
    std::string m_root;
};

TEST_F(SimulatorStartTest, FoundOnlyBesideTheWizardNeverInAnotherFolderOrOnPath)
{
    std::string wiz = m_root + "/wizard";
    EXPECT_EQ(CSimulatorClient::FindSimulatorExecutable(wiz), "");

    // Not on PATH, not in the current folder.
    Script(m_root + "/QylSim", "exit 0\n");
    std::string oldPath = Env("PATH");
    // PATH and, after the chdir below, the current folder both lead to a runnable QylSim, so a
    // search by either would find it.
    setenv("PATH", m_root.c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    EXPECT_EQ(CSimulatorClient::FindSimulatorExecutable(wiz), "");
    // The current folder does hold the program at this point, so an empty result comes from the
    // folder being relative.
    EXPECT_EQ(CSimulatorClient::FindSimulatorExecutable("."), "") << "relative folders are refused";
    // The current folder and PATH belong to the whole test process, so both are put back for the
    // tests that follow.
    ASSERT_EQ(chdir(cwd), 0);
    setenv("PATH", oldPath.c_str(), 1);

    Script(m_root + "/simulator/QylSim", "exit 0\n");
    EXPECT_EQ(CSimulatorClient::FindSimulatorExecutable(wiz), "") << "a sibling folder is not looked at";
    mkdir((wiz + "/QylSim").c_str(), 0700);
    EXPECT_EQ(CSimulatorClient::FindSimulatorExecutable(wiz), "") << "a folder is no program";
    rmdir((wiz + "/QylSim").c_str());
    Script(wiz + "/QylSim", "exit 0\n", 0600);
    EXPECT_EQ(CSimulatorClient::FindSimulatorExecutable(wiz), "") << "not executable";
    // Nothing but the owner's execute bit changes, which shows that it alone decided the check
    // before.
    chmod((wiz + "/QylSim").c_str(), 0700);
    EXPECT_EQ(CSimulatorClient::FindSimulatorExecutable(wiz), wiz + "/QylSim");
}

TEST_F(SimulatorStartTest, StartedMinimisedWithOurEnvironmentInItsOwnSessionAndNoLeakedFiles)
{
    std::string out = m_root + "/out.txt";
    // The script writes four lines: its arguments, two environment values, whether descriptor 57
    // is open in it, and whether field 6 of its /proc stat line, the session id, equals its own
    // process id.
    Script(m_root + "/wizard/QylSim",
           "{ echo \"$@\"; echo \"$VORLANE_SPEEDUP $VORLANE_IPC_NAMESPACE\";"
           " [ -e /proc/$$/fd/57 ] && echo leaked || echo clean;"
           " [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo session || echo nosession; } > '" + out + "'\n");
    setenv("VORLANE_SPEEDUP", "7", 1);
    setenv("VORLANE_IPC_NAMESPACE", "nsX", 1);
    // Such a descriptor passes through exec, so the script would see 57 unless Spawn closes it in
    // the child.
    int leak = dup2(open("/dev/null", O_RDONLY), 57);  // no close-on-exec
    ASSERT_EQ(leak, 57);
    pid_t pid = CSimulatorClient::Spawn(m_root + "/wizard/QylSim");
    close(57);
    unsetenv("VORLANE_SPEEDUP");
    ASSERT_GT(pid, 0);
    int status = 0;
    // Once the script has ended, its four lines are complete and can be read. The wait also shows
    // that Spawn returned the id of a direct child.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    std::ifstream in(out);
    std::string args, env, fds, session;
    std::getline(in, args);
    std::getline(in, env);
    std::getline(in, fds);
    std::getline(in, session);
    EXPECT_EQ(args, "--minimised");
    EXPECT_EQ(env, "7 nsX");
    EXPECT_EQ(fds, "clean");
    EXPECT_EQ(session, "session");

    // A program that cannot be executed shows up as -1 in the caller, not as a child that fails
    // later.
    EXPECT_EQ(CSimulatorClient::Spawn(m_root + "/missing"), -1);
}

// Who may have put the simulator there: only root or we, with nobody else
// able to write the program or its folders (a table of layouts).
TEST_F(SimulatorStartTest, StartedOnlyWhenNoOtherUserCouldHaveChangedIt)
{
    const std::string wiz = m_root + "/wizard";
    const std::string sim = wiz + "/QylSim";
    const std::string other = m_root + "/simulator";
    struct SRow {
        const char* name;
        // In link rows simMode is not used: the linked program gets 0777 when it is itself the
        // culprit, else 0755.
        mode_t wizMode, simMode, otherMode;
        bool viaLink;         // QylSim beside the wizard is a link into `other`
        // The expected message is this path, a space and `why`, so a row checks which file or
        // folder is blamed as well as the reason.
        std::string culprit;  // "" when it may be started
        const char* why;
    } rows[] = {
        {"ours, 0755", 0755, 0755, 0755, false, "", ""},
        {"ours, 0700", 0700, 0700, 0700, false, "", ""},
        {"folder open to all", 0777, 0755, 0755, false, wiz, "can be written by other users"},
        {"folder open to the group", 0775, 0755, 0755, false, wiz, "can be written by other users"},
        {"program open to all", 0755, 0777, 0755, false, sim, "can be written by other users"},
        {"program open to the group", 0755, 0775, 0755, false, sim, "can be written by other users"},
        {"link into a safe folder", 0755, 0755, 0755, true, "", ""},
        {"link into an open folder", 0755, 0755, 0777, true, other, "can be written by other users"},
        {"link to an open program", 0755, 0755, 0755, true, other + "/QylSim", "can be written by other users"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Files of the row before go first: symlink fails on an existing name, and a leftover
        // `ran` would pass for a start in this row.
        unlink(sim.c_str());
        unlink((other + "/QylSim").c_str());
        unlink((m_root + "/ran").c_str());
        // The file this leaves is the proof that the program really ran, whatever
        // StartSimulatorFrom returned.
        const std::string body = "touch '" + m_root + "/ran'\n";
        if (row.viaLink) {
            const bool openProgram = row.culprit == other + "/QylSim";
            Script(other + "/QylSim", body, openProgram ? 0777 : 0755);
            ASSERT_EQ(symlink((other + "/QylSim").c_str(), sim.c_str()), 0);
        } else {
            Script(sim, body, row.simMode);
        }
        // chmod again: the umask may have taken bits away.
        if (!row.viaLink)
            chmod(sim.c_str(), row.simMode);
        else if (row.culprit == other + "/QylSim")
            chmod((other + "/QylSim").c_str(), 0777);
        // Set by chmod in each row, so a row does not inherit the folder modes of the one before.
        chmod(wiz.c_str(), row.wizMode);
        chmod(other.c_str(), row.otherMode);

        const std::string problem = CSimulatorClient::SimulatorFileProblem(sim);
        if (row.culprit.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_EQ(problem, row.culprit + " " + row.why);
        }
        // A text that no result uses, so the comparison below also shows that a successful start
        // empties it.
        std::string told = "untouched";
        const bool started = CSimulatorClient::StartSimulatorFrom(wiz, &told);
        EXPECT_EQ(started, row.culprit.empty());
        EXPECT_EQ(told, problem);
        bool ran = false;  // a started one runs at once; a refused one is given 300 ms
        // Polls every 10 ms: 200 times (2 s) for a program that should run, 30 times for one that
        // should not. The assignment inside the condition ends the loop as soon as the file is
        // there.
        for (int i = 0; i < (row.culprit.empty() ? 200 : 30) && !(ran = access((m_root + "/ran").c_str(), F_OK) == 0); ++i)
            usleep(10000);
        EXPECT_EQ(ran, row.culprit.empty()) << "the program ran only when it was safe";
    }
    chmod(wiz.c_str(), 0700);
    chmod(other.c_str(), 0700);
}

// A folder above the wizard's, or above the folder the program is stored
// in, that another user could rename or fill: refused, naming that folder.
// A sticky folder open to all (as /tmp) is fine.
TEST_F(SimulatorStartTest, AFolderAboveThatAnotherUserCouldChangeIsRefused)
{
    const std::string top = m_root + "/top";
    const std::string real = m_root + "/real";
    struct SRow {
        const char* name;
        bool needsRoot;
        bool storedBelow;  // QylSim beside the wizard is a link to top/store/QylSim
        mode_t topMode;    // 0: a link to `real`
        // The value -1 marks rows that skip the change of owner; the others need root.
        uid_t topOwner;    // -1: ours
        const char* why;   // "" when it may be started
    } rows[] = {
        {"above the wizard another user's link", true, false, 0, 54321, " is a symbolic link of another user"},
        // The system's own links (as /home -> /var/home) are judged by where they lead.
        {"above the wizard a link of the user's own", false, false, 0, static_cast<uid_t>(-1), ""},
        {"above the wizard another user's", true, false, 0755, 54321, " belongs to another user"},
        {"above the wizard open to all", false, false, 0777, static_cast<uid_t>(-1), " may be written by other users"},
        {"above the store open to all", false, true, 0777, static_cast<uid_t>(-1), " may be written by other users"},
        {"above the wizard sticky and open to all", false, false, 01777, static_cast<uid_t>(-1), ""},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && getuid() != 0)
            continue;  // only root can hand a folder to someone else
        (void)!system(("rm -rf '" + top + "' '" + real + "'").c_str());
        // Mode 0 marks the link rows: the folder is then made as `real`, and `top` merely points
        // to it.
        const std::string made = row.topMode == 0 ? real : top;
        ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
        if (row.topMode == 0) {
            ASSERT_EQ(symlink(real.c_str(), top.c_str()), 0);
        }
        // The wizard's folder sits under `top`, or beside it with the program stored under `top`.
        const std::string wiz = row.storedBelow ? m_root + "/wizard" : top + "/wizard";
        const std::string store = top + "/store";
        // Made under the real folder; in a link row top/wizard and real/wizard are the same place.
        ASSERT_EQ(mkdir((made + (row.storedBelow ? "/store" : "/wizard")).c_str(), 0755), 0);
        if (row.storedBelow) {
            // This wizard folder lies outside `top` and outlasts the row, so an old link must go
            // before symlink can make a new one.
            unlink((wiz + "/QylSim").c_str());
            Script(store + "/QylSim", "exit 0\n", 0755);
            ASSERT_EQ(symlink((store + "/QylSim").c_str(), (wiz + "/QylSim").c_str()), 0);
            chmod(wiz.c_str(), 0755);
        } else {
            Script(wiz + "/QylSim", "exit 0\n", 0755);
        }
        // chmod, because the mode given to mkdir passes through the umask: 0777 would become 0755
        // under 022. Link rows are left out, as chmod would follow the link to `real`.
        if (row.topMode != 0) {
            ASSERT_EQ(chmod(top.c_str(), row.topMode), 0);
        }
        if (row.topOwner != static_cast<uid_t>(-1)) {
            // lchown changes the link itself; chown would follow it and give `real` away instead.
            // A group of -1 leaves the group as it is.
            const int rc = row.topMode == 0 ? lchown(top.c_str(), row.topOwner, static_cast<gid_t>(-1))
                                            : chown(top.c_str(), row.topOwner, static_cast<gid_t>(-1));
            ASSERT_EQ(rc, 0);
        }
        const std::string problem = CSimulatorClient::SimulatorFileProblem(wiz + "/QylSim");
        // The message blames `top`, not the wizard's folder or the program below it: with mode
        // 0777 it reads `top` followed by " may be written by other users".
        EXPECT_EQ(problem, *row.why ? top + row.why : std::string());
        std::string told = "untouched";
        // An empty `why` begins with the zero character, so !*row.why is true exactly for the rows
        // that may start.
        EXPECT_EQ(CSimulatorClient::StartSimulatorFrom(wiz, &told), !*row.why);
        EXPECT_EQ(told, problem);
    }
    unlink((m_root + "/wizard/QylSim").c_str());
    chmod((m_root + "/wizard").c_str(), 0700);
}

// Another user's program or folder, made by chown: only root can, and CI
// runs as root, where everything else would pass as root's own.
TEST_F(SimulatorStartTest, AnotherUsersProgramOrFolderIsRefused)
{
    const std::string wiz = m_root + "/wizard";
    const std::string sim = wiz + "/QylSim";
    Script(sim, "exit 0\n", 0755);
    chmod(wiz.c_str(), 0755);
    // Without root the test skips before chown is called, so the checks below see 54321 as the
    // other user.
    const uid_t stranger = getuid() == 0 ? 54321 : 0;
    if (getuid() != 0 || chown(sim.c_str(), stranger, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    EXPECT_EQ(CSimulatorClient::SimulatorFileProblem(sim), sim + " belongs to another user");
    std::string told;
    EXPECT_FALSE(CSimulatorClient::StartSimulatorFrom(wiz, &told));
    EXPECT_EQ(told, sim + " belongs to another user");

    // Here 0 is our own id as well, since the test gets this far as root alone.
    ASSERT_EQ(chown(sim.c_str(), 0, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(CSimulatorClient::SimulatorFileProblem(sim), "") << "root's own program is fine";
    // The program is root's again, so the refusal can come from its folder alone.
    ASSERT_EQ(chown(wiz.c_str(), stranger, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(CSimulatorClient::SimulatorFileProblem(sim), wiz + " belongs to another user");
}

// The wizard's end of the watch pipe: the simulator gets "--wizard-pipe 3"
// and a pipe on 3 that ends only when its starter ends.
TEST_F(SimulatorStartTest, AWatchedSimulatorSeesItsStarterGo)
{
    const std::string out = m_root + "/out.txt";
    // Reports its arguments and what it reads from fd 3 once it ends.
    Script(m_root + "/wizard/QylSim", "echo \"$@\" > '" + out + "'; cat <&3 >/dev/null; echo gone >> '" + out + "'\n");
    // The starter is a process of its own, so that it can be killed while the simulator it started
    // and this test live on.
    CChildProcess starter([this] {
        const long sim = CSimulatorClient::Spawn(m_root + "/wizard/QylSim", true);
        std::printf("@@ %ld\n", sim);
        // Flushed by hand: the process stays in pause and does not reach the flush at a normal
        // exit, so the parent could wait in vain for the id.
        std::fflush(stdout);
        pause();
        return 0;
    });
    const pid_t sim = static_cast<pid_t>(std::atoi(starter.ReadMarked().c_str()));
    ASSERT_GT(sim, 0);
    // Time for the script to write its first line and, had the pipe already ended, the second one
    // too.
    usleep(300000);
    std::string first, second;
    {
        std::ifstream in(out);
        std::getline(in, first);
        // The script's cat is still blocked on descriptor 3, because the starter holds the writing
        // end.
        EXPECT_FALSE(std::getline(in, second)) << "still watching while the starter lives";
    }
    EXPECT_EQ(first, "--minimised --wizard-pipe 3");
    // After SIGKILL no code of the starter runs, so the pipe ends through the kernel closing its
    // descriptors.
    starter.Kill(SIGKILL);
    bool gone = false;
    // Up to 300 polls of 10 ms, 3 s in all. The file is opened anew each time, so reading begins
    // at the first line again.
    for (int i = 0; i < 300 && !gone; ++i) {
        std::ifstream in(out);
        std::getline(in, first);
        gone = std::getline(in, second) && second == "gone";
        usleep(10000);
    }
    EXPECT_TRUE(gone) << "the pipe ended with the starter";
    kill(sim, SIGKILL);  // reaped by init: the starter is gone
}

TEST(WizardWatch, CallsBackOnceWhenTheOtherEndCloses)
{
    // ends[0] is the reading end the watch gets; ends[1] is the writing end that stands for the
    // wizard.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::atomic<int> calls{0};
    CWizardWatch watch;
    ASSERT_TRUE(watch.Start(ends[0], [&] { ++calls; }));
    ASSERT_EQ(write(ends[1], "x", 1), 1);  // bytes are no farewell
    usleep(100000);
    EXPECT_EQ(calls.load(), 0);
    // With the last writing end closed the reading end comes to end of file, which is what the
    // watch takes for the wizard's end.
    close(ends[1]);
    for (int i = 0; i < 200 && calls.load() == 0; ++i)
        usleep(5000);
    EXPECT_EQ(calls.load(), 1);
    watch.Stop();
    // Stop after the callback must not bring a second call.
    EXPECT_EQ(calls.load(), 1);

    // Stopped while the wizard lives: no call.
    ASSERT_EQ(pipe(ends), 0);
    // The same watch object is started again after Stop, with a new pipe.
    ASSERT_TRUE(watch.Start(ends[0], [&] { ++calls; }));
    watch.Stop();
    // Closed after Stop, when the watch should no longer notice; the count stays at the 1 from the
    // first half.
    close(ends[1]);
    usleep(50000);
    EXPECT_EQ(calls.load(), 1);

    const int file = open("/dev/null", O_RDONLY);
    EXPECT_FALSE(watch.Start(file, [] {})) << "not a pipe";
    close(file);
    // An invalid descriptor makes Start fail in the same way, with no callback to expect.
    EXPECT_FALSE(watch.Start(-1, [] {}));
}

}  // namespace
