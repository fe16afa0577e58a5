// The programs against another local user who tries to steer or block
// them: names taken first where the programs once kept their shared
// objects, a runtime folder made for the victim, log and settings folders
// another user holds, and input files that are no files. The victim and the
// other user are local accounts made for the test (this needs root, as CI
// runs); each side runs as its own user through setpriv, with a clean
// environment, from a copy of the programs in a folder both can enter (the
// checkout may lie where they cannot: under /root, or a 0700 home).
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kUseradd = "/usr/sbin/useradd";
constexpr const char* kVictimName = "vorlane-victim";
constexpr const char* kOtherName = "vorlane-other";

#if defined(FAULTS_WIZARD_FYX)
constexpr const char* kBuiltWizard = FAULTS_WIZARD_FYX;
#else
constexpr const char* kBuiltWizard = "";
#endif
#if defined(FAULTS_PACK_EXE)
constexpr const char* kBuiltPack = FAULTS_PACK_EXE;
#else
constexpr const char* kBuiltPack = "";
#endif

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct SUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

bool LookUp(const char* name, SUser& user)
{
    struct passwd pw, *found = nullptr;
    char buffer[4096];
    if (getpwnam_r(name, &pw, buffer, sizeof buffer, &found) != 0 || !found)
        return false;
    user.uid = pw.pw_uid;
    user.gid = pw.pw_gid;
    return true;
}

// The account `name`, made when missing (a system account without a home
// or a login shell); false with the reason when that cannot be done.
bool EnsureUser(const char* name, SUser& user, std::string& why)
{
    if (LookUp(name, user))
        return true;
    const std::string command = std::string(kUseradd) + " --system --no-create-home --shell /usr/sbin/nologin " +
                                name + " >/dev/null 2>&1";
    const int rc = std::system(command.c_str());
    // A parallel run may have made it meanwhile.
    if (LookUp(name, user))
        return true;
    why = std::string("useradd ") + name + " failed (status " + std::to_string(rc) + ")";
    return false;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A message box's text as the terminal shows it, its lines joined again.
std::string Unwrapped(const std::string& text)
{
    std::string out = text;
    for (size_t at; (at = out.find("\n| ")) != std::string::npos;)
        out.replace(at, 3, " ");
    return out;
}

class CrossUser : public ::testing::Test {
protected:
    // The wizard with the simulator and help beside it, and vorlane-pack,
    // copied into a folder of root's that everybody may enter and nobody
    // else may change (the wizard starts only a simulator so kept).
    static void SetUpTestSuite()
    {
        s_strPrograms.clear();
        if (geteuid() != 0 || !*kBuiltWizard)
            return;
        char tmpl[] = "/tmp/vorlane-crossuser-bin-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        const std::string dir = tmpl;
        std::error_code ec;
        const std::string built = FolderOf(kBuiltWizard);
        for (const std::string& name : {NameOf(kBuiltWizard), std::string("QylSim"), std::string("help")})
            if (fs::exists(built + "/" + name, ec))
                fs::copy(built + "/" + name, dir + "/" + name, fs::copy_options::recursive, ec);
        if (*kBuiltPack && !ec)
            fs::copy(kBuiltPack, dir + "/" + NameOf(kBuiltPack), ec);
        if (ec || chmod(dir.c_str(), 0755) != 0) {
            s_strCopyProblem = "the programs could not be copied to " + dir + ": " + ec.message();
            fs::remove_all(dir, ec);
            return;
        }
        s_strPrograms = dir;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        if (!s_strPrograms.empty())
            fs::remove_all(s_strPrograms, ec);
        s_strPrograms.clear();
    }
    static std::string Wizard() { return s_strPrograms + "/" + NameOf(kBuiltWizard); }
    static std::string Pack() { return s_strPrograms + "/" + NameOf(kBuiltPack); }

    void SetUp() override
    {
#if !defined(FAULTS_WIZARD_FYX)
        GTEST_SKIP() << "the wizard program is built with the windowed programs only";
#endif
        if (geteuid() != 0)
            GTEST_SKIP() << "a second local user can be made for the test only by root (CI runs as root)";
        if (access(kUseradd, X_OK) != 0 || access(kSetpriv, X_OK) != 0)
            GTEST_SKIP() << "no useradd or setpriv here to make and become a second local user";
        std::string why;
        if (!EnsureUser(kVictimName, m_victim, why) || !EnsureUser(kOtherName, m_other, why))
            GTEST_SKIP() << "no second local user: " << why;
        if (s_strPrograms.empty())
            GTEST_SKIP() << "the test users cannot reach the programs: " << s_strCopyProblem;

        char tmpl[] = "/tmp/vorlane-crossuser-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        ASSERT_EQ(chmod(m_strDir.c_str(), 0755), 0);
        m_strHome = MakeFolder("victim", m_victim, 0700);
        m_strOtherHome = MakeFolder("other", m_other, 0700);
        m_strNamespace = "xu" + std::to_string(getpid());
    }
    void TearDown() override
    {
        if (m_strDir.empty())
            return;
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
    }

    std::string MakeFolder(const std::string& name, const SUser& owner, mode_t mode)
    {
        const std::string path = m_strDir + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0) << path;
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        return path;
    }

    // setpriv to `user`, then `env -i` with only `env`, then `args`.
    static std::vector<std::string> AsUser(const SUser& user, const std::vector<std::string>& env,
                                           const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {kSetpriv, "--reuid=" + std::to_string(user.uid),
                                        "--regid=" + std::to_string(user.gid), "--clear-groups", "--",
                                        "/usr/bin/env", "-i"};
        all.insert(all.end(), env.begin(), env.end());
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    // A shell command line run as the other user; its exit status.
    int AsOther(const std::string& script)
    {
        CChildProcess child;
        EXPECT_TRUE(child.Spawn(AsUser(m_other, {"HOME=" + m_strOtherHome, "PATH=/usr/bin:/bin"},
                                       {"/bin/sh", "-c", script}),
                                {}, InTestFolder()));
        return child.Wait(20s);
    }

    // The victim's environment: its own home and, unless `runtime` is
    // empty, its own runtime folder.
    std::vector<std::string> VictimEnv(const std::string& runtime, const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> env = {"HOME=" + m_strHome, "PATH=/usr/bin:/bin", "VORLANE_SPEEDUP=30",
                                        "QT_QPA_PLATFORM=offscreen", "VORLANE_IPC_NAMESPACE=" + m_strNamespace};
        if (!runtime.empty())
            env.push_back("XDG_RUNTIME_DIR=" + runtime);
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    static std::vector<std::string> DemoRun(const char* what)
    {
        std::vector<std::string> args = {Wizard(), "--headless", "--demo"};
        if (std::string(what) == "master")
            args.push_back("--master");
        else
            args.insert(args.end(), {"--slave", "1"});
        args.insert(args.end(), {"--unattended", "--yes"});
        return args;
    }

    // A whole demo run of the victim; its exit status, its output in `out`.
    int VictimDemo(const std::vector<std::string>& env, std::string& out, const char* what = "slave")
    {
        CChildProcess wizard;
        EXPECT_TRUE(wizard.Spawn(AsUser(m_victim, env, DemoRun(what)), {}, InTestFolder()));
        const int status = wizard.RunToEnd(out, 120s);
        out += "\n--- standard error ---\n" + wizard.Errors();
        return status;
    }

    std::string Tail(const std::string& out) const { return out.substr(out.size() > 2500 ? out.size() - 2500 : 0); }

    // Started in the test's own folder: ours may be one they cannot enter.
    SChildOptions InTestFolder() const
    {
        SChildOptions options;
        options.strWorkDir = m_strDir;
        return options;
    }

    SUser m_victim, m_other;
    std::string m_strDir, m_strHome, m_strOtherHome, m_strNamespace;
    static std::string s_strPrograms, s_strCopyProblem;
};

std::string CrossUser::s_strPrograms;
std::string CrossUser::s_strCopyProblem;

// The demo runs upgrade CH 01: sent with every record acknowledged (a
// channel's version cannot be read back).
constexpr const char* kUpgraded = "Result: The slave application went to CH01 with every record acknowledged, not "
                                  "verified (a channel's version cannot be read back). (exit status 0)";

// The other user makes, mode 0666, the names under /dev/shm where the
// mailbox, its lock and its event once lived. They are no names of ours
// any more: the victim's demo upgrade goes through.
TEST_F(CrossUser, MailboxNamesTakenFirstInDevShmBlockNothing)
{
    std::string script = "umask 0;";
    for (const char* object : {"MMF_SerialSimMMF", "mutex.SerialSimMMF", "event.SERIALSIMSENDEVENT"})
        script += " head -c 8192 /dev/zero > /dev/shm/vorlane." + std::to_string(m_victim.uid) + "." +
                  m_strNamespace + "." + object + ";";
    ASSERT_EQ(AsOther(script), 0);
    const std::string runtime = MakeFolder("run", m_victim, 0700);
    std::string out;
    EXPECT_EQ(VictimDemo(VictimEnv(runtime), out), 0) << Tail(out);
    EXPECT_TRUE(Contains(out, kUpgraded)) << Tail(out);
    for (const char* object : {"MMF_SerialSimMMF", "mutex.SerialSimMMF", "event.SERIALSIMSENDEVENT"})
        unlink(("/dev/shm/vorlane." + std::to_string(m_victim.uid) + "." + m_strNamespace + "." + object).c_str());
}

// Without XDG_RUNTIME_DIR the other user makes the folder the programs once
// fell back to, /tmp/vorlane-<uid>, open to all. The victim keeps its
// objects in a private folder of its home instead: the demo goes through,
// and a second wizard beside a running one is refused (exit 6).
TEST_F(CrossUser, RuntimeFolderTakenFirstInTmpNeitherBlocksNorLetsTwoWizardsRun)
{
    const std::string taken = "/tmp/vorlane-" + std::to_string(m_victim.uid);
    ASSERT_EQ(AsOther("mkdir -p " + taken + " && chmod 0777 " + taken + " 2>/dev/null; test -d " + taken), 0);

    // The first runs at a tenth of the speed, so the second surely meets it.
    CChildProcess first;
    ASSERT_TRUE(first.Spawn(AsUser(m_victim, VictimEnv("", {"VORLANE_SPEEDUP=3"}), DemoRun("slave")), {}, InTestFolder()));
    // The first wizard holds its instance once it shows a page.
    std::string line;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end && !Contains(line, "===");)
        line = first.ReadLine(1000);
    ASSERT_TRUE(Contains(line, "===")) << first.Transcript();
    CChildProcess second;
    ASSERT_TRUE(second.Spawn(AsUser(m_victim, VictimEnv(""), DemoRun("slave")), {}, InTestFolder()));
    std::string secondOut;
    EXPECT_EQ(second.RunToEnd(secondOut, 60s), 6) << Tail(secondOut) << second.Errors();
    std::string out;
    EXPECT_EQ(first.RunToEnd(out, 120s), 0) << Tail(out) << first.Errors();
    EXPECT_TRUE(Contains(out, kUpgraded)) << Tail(out);

    struct stat st;
    ASSERT_EQ(lstat((m_strHome + "/.vorlane-runtime").c_str(), &st), 0) << "the objects live under the home";
    EXPECT_EQ(st.st_uid, m_victim.uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    if (lstat(taken.c_str(), &st) == 0 && st.st_uid == m_other.uid)
        AsOther("rm -rf " + taken);
}

// One user, two sessions with different runtime folders: two worlds, each
// with its own wizard and simulator, and both runs go through.
TEST_F(CrossUser, TwoSessionsWithTheirOwnRuntimeFoldersBothRun)
{
    const std::string runA = MakeFolder("run-a", m_victim, 0700);
    const std::string runB = MakeFolder("run-b", m_victim, 0700);
    std::string outA, outB;
    int statusA = -1;
    std::thread a([&] { statusA = VictimDemo(VictimEnv(runA, {"XDG_STATE_HOME=" + runA + "/state"}), outA); });
    const int statusB = VictimDemo(VictimEnv(runB, {"XDG_STATE_HOME=" + runB + "/state"}), outB);
    a.join();
    EXPECT_EQ(statusA, 0) << Tail(outA);
    EXPECT_EQ(statusB, 0) << Tail(outB);
    EXPECT_TRUE(Contains(outA, kUpgraded));
    EXPECT_TRUE(Contains(outB, kUpgraded));
}

// The victim's log and settings folders in a place everybody may write to
// (a shared state or config home): the other user was there first with a
// settings file and a log that is a link to the victim's own file. Neither
// is used; one message each says why, and the run goes on without a log.
TEST_F(CrossUser, LogAndSettingsFoldersOfAnotherUserAreNotUsed)
{
    const std::string shared = m_strDir + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string precious = m_strHome + "/precious.txt";
    {
        std::ofstream(precious) << "keep";
    }
    ASSERT_EQ(chown(precious.c_str(), m_victim.uid, m_victim.gid), 0);
    // Any day's log: the other user plants links for the next days too.
    std::string script = "mkdir -p " + shared + "/state/Tarvell/VorlaneFyx " + shared + "/config/Tarvell && " +
                         "printf '[Settings]\\nDemoMode=0\\n' > " + shared +
                         "/config/Tarvell/VorlaneFyx.conf && chmod -R a+rwx " + shared + "/state " + shared +
                         "/config";
    for (int d = -1; d <= 1; ++d) {
        const time_t t = time(nullptr) + d * 86400;
        struct tm tm;
        localtime_r(&t, &tm);
        char name[64];
        strftime(name, sizeof name, "VorlaneFyx_Log_%m%d%Y.txt", &tm);
        script += " && ln -sf " + precious + " " + shared + "/state/Tarvell/VorlaneFyx/" + name;
    }
    ASSERT_EQ(AsOther(script), 0);
    const std::string runtime = MakeFolder("run", m_victim, 0700);
    std::string out;
    const int status = VictimDemo(
        VictimEnv(runtime, {"XDG_STATE_HOME=" + shared + "/state", "XDG_CONFIG_HOME=" + shared + "/config"}), out);
    EXPECT_EQ(status, 0) << Tail(out);
    EXPECT_TRUE(Contains(out, kUpgraded)) << Tail(out);
    EXPECT_TRUE(Contains(out, "Error creating the log file.  Logging will not be used: " + shared +
                                  "/state/Tarvell/VorlaneFyx belongs to another user"))
        << Tail(out);
    EXPECT_TRUE(Contains(Unwrapped(out), "The settings are not used: " + shared + "/config/Tarvell belongs to another user"))
        << Tail(out);
    EXPECT_EQ(ReadText(precious), "keep");
    EXPECT_TRUE(Contains(ReadText(shared + "/config/Tarvell/VorlaneFyx.conf"), "DemoMode=0")) << "nothing stored there";
}

// The victim's own private log and settings folders, below a folder of
// the other user (who could move them away and put others in their place):
// neither is used, and the messages name the other user's folder.
TEST_F(CrossUser, LogAndSettingsBelowAFolderOfAnotherUserAreNotUsed)
{
    const std::string theirs = MakeFolder("theirs", m_other, 0755);
    for (const char* sub : {"/state", "/state/Tarvell", "/state/Tarvell/VorlaneFyx", "/config", "/config/Tarvell"}) {
        ASSERT_EQ(mkdir((theirs + sub).c_str(), 0700), 0) << sub;
        ASSERT_EQ(chown((theirs + sub).c_str(), m_victim.uid, m_victim.gid), 0) << sub;
    }
    const std::string runtime = MakeFolder("run", m_victim, 0700);
    std::string out;
    const int status = VictimDemo(
        VictimEnv(runtime, {"XDG_STATE_HOME=" + theirs + "/state", "XDG_CONFIG_HOME=" + theirs + "/config"}), out);
    EXPECT_EQ(status, 0) << Tail(out);
    EXPECT_TRUE(Contains(out, kUpgraded)) << Tail(out);
    EXPECT_TRUE(Contains(out, "Error creating the log file.  Logging will not be used: " + theirs +
                                  " belongs to another user"))
        << Tail(out);
    EXPECT_TRUE(Contains(Unwrapped(out), "The settings are not used: " + theirs + " belongs to another user")) << Tail(out);
    EXPECT_TRUE(fs::is_empty(theirs + "/state/Tarvell/VorlaneFyx")) << "no log written there";
    EXPECT_TRUE(fs::is_empty(theirs + "/config/Tarvell")) << "no settings stored there";
}

// vorlane-pack run by the victim on what is no firmware file: a folder,
// /dev/zero, a FIFO another user put in a shared folder. Exit 1 with a
// message, at once, never an abort or a read without end.
TEST_F(CrossUser, PackOfAFolderADeviceOrAFifoEndsWithAMessage)
{
#if defined(FAULTS_PACK_EXE)
    const std::string shared = MakeFolder("drop", m_other, 01777);
    ASSERT_EQ(AsOther("mkfifo " + shared + "/image.img && mkdir " + shared + "/folder.s19"), 0);
    struct Row {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        {"a folder", {"info", "--master", shared + "/folder.s19"}},
        {"/dev/zero", {"info", "--slave", "/dev/zero"}},
        {"a FIFO", {"unpack", "--master", shared + "/image.img"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {Pack()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        CChildProcess pack;
        ASSERT_TRUE(pack.Spawn(AsUser(m_victim, {"PATH=/usr/bin:/bin"}, args), {}, InTestFolder()));
        std::string out;
        EXPECT_EQ(pack.RunToEnd(out, 20s), 1) << pack.Errors();
        EXPECT_TRUE(Contains(pack.Errors(), "not a regular file")) << pack.Errors();
        EXPECT_EQ(out, "");
    }
#else
    GTEST_SKIP() << "vorlane-pack is not part of this build";
#endif
}

}  // namespace
