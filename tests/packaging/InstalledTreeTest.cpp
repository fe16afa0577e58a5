// The installed layout and the Debian package, made from this build.
#include "platform/InstallLayout.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks what packaging makes of this build: one group of tests installs the tree into a temporary
// prefix and inspects or runs it there, another builds a Debian package and reads its listing and
// control fields, and two tests check the desktop entries and manual pages in the source tree.
// External commands go through RunCommand, which folds exit code and output into one result, so a
// failed expectation can print what the tool said. The suites keep their prefix or package path in
// static members that SetUpTestSuite must fill before a test runs. Programs absent from the build
// and tools absent from the machine lead to a shorter list or a skipped test rather than a
// failure.
struct RunResult {
    int status = -1;  // exit status; -1 when it did not end by itself
    std::string output;  // standard output and error together
};

// Runs argv[0] (a path, never looked up in PATH) with `env` added, for at most
// `seconds` real seconds.
RunResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              const std::string& cwd = "", int seconds = 120)
{
    // Starts with status -1 and no output, which is what the caller gets when the program cannot
    // be started. Callers therefore only compare with 0 and need no separate error path.
    RunResult r;
    CChildProcess::SOptions options;
    options.bErrorsIntoOutput = true;
    options.strWorkDir = cwd;
    CChildProcess child;
    if (!child.Spawn(argv, env, options))
        return r;
    const int status = child.RunToEnd(r.output, std::chrono::seconds(seconds));
    if (status < 0) {
        r.output += "\n[killed: no end within the time limit]";
        return r;
    }
    // Codes from 128 up are folded into -1, so 139, the usual form of 128 plus signal 11, is not
    // taken for an exit status, while 3 stays 3.
    r.status = status < 128 ? status : -1;
    return r;
}

std::string TempDir(const char* tag)
{
    // mkdtemp replaces the six X characters in place, so the pattern is copied into a writable,
    // null-terminated buffer. The result is empty on failure; otherwise the caller owns the
    // directory and must remove it.
    std::string pattern = std::string("/tmp/vorlane-") + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

std::string Tool(const char* name)
{
    // Looks in fixed folders and takes the first executable match, so the PATH of the user does
    // not change which tool runs. An empty result means not installed, which callers turn into a
    // skip.
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

// A program of the build; not every configuration makes them all.
bool Built(const std::string& program)
{
    return access((std::string(VORLANE_BUILD_DIR) + "/bin/" + program).c_str(), X_OK) == 0;
}

// A name added here must match the program in bin, its manual page and the text it prints for
// --version. The manual page is checked in the source tree even when the program is not built.
const char* const kPrograms[] = {"VorlaneFyx", "VorlaneQor", "QylSim", "qylsim-pty", "vorlane-pack", "vorlane-records"};
// The subset that needs a desktop entry, whose file carries the same name as the program.
const char* const kWindowPrograms[] = {"VorlaneFyx", "VorlaneQor", "QylSim"};

std::vector<std::string> HelpTopics()
{
    std::vector<std::string> topics;
    // Both ends are included, giving 13 topics from topic98.html to topic110.html. The paths are
    // relative to the prefix, so the package test can put "usr/" in front of them.
    for (int id = 98; id <= 110; ++id)
        topics.push_back("share/vorlane/help/topic" + std::to_string(id) + ".html");
    return topics;
}

// One install of this build per test process.
class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_prefix = TempDir("prefix");
        ASSERT_FALSE(s_prefix.empty());
        RunResult r = RunCommand({VORLANE_CMAKE, "--install", VORLANE_BUILD_DIR, "--prefix", s_prefix});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    static void TearDownTestSuite()
    {
        // The error_code overload keeps a failed cleanup from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(s_prefix, ignored);
    }
    static bool Has(const std::string& relative) { return fs::exists(s_prefix + "/" + relative); }
    static std::string s_prefix;
};
std::string InstalledTree::s_prefix;

TEST_F(InstalledTree, HoldsProgramsDataDesktopEntriesIconsAndManualPages)
{
    std::vector<std::string> expected = HelpTopics();
    for (const char* picture : {"header", "watermark", "welcome", "icon256"})
        expected.push_back(std::string("share/vorlane/pictures/") + picture + ".png");
    // Expectations grow only with the programs this build has, so a partial configuration passes
    // with a shorter list.
    for (const char* program : kPrograms) {
        if (!Built(program))
            continue;
        expected.push_back(std::string("bin/") + program);
        expected.push_back(std::string("share/man/man1/") + program + ".1.gz");
    }
    for (const char* program : kWindowPrograms)
        if (Built(program))
            expected.push_back(std::string("share/applications/") + program + ".desktop");
    if (Built("VorlaneFyx"))
        for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"})
            expected.push_back(std::string("share/icons/hicolor/") + size + "/apps/vorlane.png");
    if (Built("QylSim"))
        for (const char* size : {"32x32", "64x64", "256x256"})
            expected.push_back(std::string("share/icons/hicolor/") + size + "/apps/qylsim.png");
    for (const auto& file : expected)
        EXPECT_TRUE(Has(file)) << file << " is not installed";

    for (const char* program : kPrograms) {
        if (!Built(program))
            continue;
        struct stat st;
        // Must be fatal: after a failed stat, st would be read uninitialised below.
        ASSERT_EQ(stat((s_prefix + "/bin/" + program).c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions, which must be exactly
        // 0755; a group-writable 0775 fails as well.
        EXPECT_EQ(st.st_mode & 0777, 0755u) << program;
    }
}

TEST_F(InstalledTree, InstalledProgramsFindHelpAndSimulatorBesideThemselves)
{
    const std::string bin = s_prefix + "/bin";
    // Canonical paths make two spellings of one folder equal, for example one with ".." in it.
    // They also require the folder to exist, since fs::canonical throws otherwise.
    EXPECT_EQ(fs::canonical(FindDataPathFrom(bin, "help")), fs::canonical(s_prefix + "/share/vorlane/help"));
    if (!Built("QylSim"))
        GTEST_SKIP() << "QylSim is not built in this configuration";
    EXPECT_EQ(FindSiblingProgramFrom(bin, "QylSim"), bin + "/QylSim");
}

// Simulators started under `ns`, the namespace one run of ours used.
std::vector<int> SimulatorsOf(const std::string& ns)
{
    std::vector<int> pids;
    // Compared below with a whole environment entry, so the namespace packaging-12 does not match
    // a process of packaging-123.
    const std::string mark = "VORLANE_IPC_NAMESPACE=" + ns;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        // Only all-digit names in /proc are processes; this also makes the std::stoi below valid.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm(e.path() / "comm");
        std::string program;
        std::getline(comm, program);
        if (program != "QylSim")
            continue;
        // A process that has ended meanwhile, or belongs to another user, gives an empty string
        // here, and the loop below then finds nothing.
        std::ifstream environ(e.path() / "environ");
        std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        // Entries are separated by null bytes. For "A=1\0B=2\0" the loop compares at 0 and 4, then
        // stops at 8; a last entry without its null byte runs to the end of the text.
        for (size_t at = 0; at < env.size();) {
            size_t end = env.find('\0', at);
            if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, mark) == 0)
                pids.push_back(std::stoi(name));
            at = end == std::string::npos ? env.size() : end + 1;
        }
    }
    return pids;
}

// A whole demo run of the installed wizard: it starts the installed
// simulator beside itself (PATH and the current folder hold none) and closes
// it at the end.
TEST_F(InstalledTree, InstalledWizardUpgradesInDemoModeWithTheSimulatorBesideIt)
{
    if (!Built("VorlaneFyx") || !Built("QylSim"))
        GTEST_SKIP() << "VorlaneFyx and QylSim are both needed";
    const std::string home = TempDir("demo");
    // The process id keeps simulators of parallel test runs apart, so the search and the kill
    // below touch only those of this run.
    const std::string ns = "packaging-" + std::to_string(getpid());
    // Each simulator reply lives for one 100 ms step of its clock: this
    // speed-up leaves the wizard time to take each, also on a busy machine.
    RunResult r = RunCommand({s_prefix + "/bin/VorlaneFyx", "--headless", "--demo", "--master", "--unattended", "--yes"},
                             {"PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen", "HOME=" + home,
                              "XDG_CONFIG_HOME=" + home + "/config", "XDG_STATE_HOME=" + home + "/state",
                              "XDG_RUNTIME_DIR=" + home, "VORLANE_SPEEDUP=6", "VORLANE_IPC_NAMESPACE=" + ns},
                             home, 180);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Master Application Upgraded"), std::string::npos) << r.output;
    // The simulator was closed by the wizard; one left over is ended here.
    std::vector<int> left;
    // Polls up to 50 times, 100 ms apart, so a simulator has about five seconds to finish closing.
    // The loop ends at the first empty result; otherwise left keeps the last one found.
    for (int i = 0; i < 50 && !(left = SimulatorsOf(ns)).empty(); ++i)
        usleep(100000);
    EXPECT_TRUE(left.empty()) << "the wizard left its simulator running";
    for (int pid : left)
        kill(pid, SIGKILL);
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

// The installed programs must not reach back into the build tree.
TEST_F(InstalledTree, ProgramsCarryNoBuildTreePaths)
{
    std::string readelf = Tool("readelf");
    if (readelf.empty())
        GTEST_SKIP() << "readelf (binutils) is not installed";
    for (const char* program : kPrograms) {
        if (!Built(program))
            continue;
        // Option -d prints the dynamic section, which holds the library search paths (RPATH and
        // RUNPATH). A build folder there would let an installed program load libraries from the
        // build tree.
        RunResult r = RunCommand({readelf, "-d", s_prefix + "/bin/" + program});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find(VORLANE_BUILD_DIR), std::string::npos) << program << ":\n" << r.output;
    }
}

// A suite of its own to GoogleTest, so the inherited suite setup and teardown run for it too, and
// s_prefix then names a separate install.
class InstalledProgram : public InstalledTree, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstalledProgram, RunsAndTellsItsVersion)
{
    const std::string program = GetParam();
    if (!Built(program))
        GTEST_SKIP() << program << " has not landed in this build yet";
    // No display, no settings or logs of the user running the tests.
    const std::string home = TempDir("home");
    RunResult r = RunCommand({s_prefix + "/bin/" + program, "--version"},
                      {"QT_QPA_PLATFORM=offscreen", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                       "XDG_STATE_HOME=" + home + "/state", "XDG_RUNTIME_DIR=" + home},
                      home, 60);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(program), std::string::npos) << r.output;
    // QylSim names its version "1.0"; the others carry the project version.
    std::string version = VORLANE_VERSION;
    // Only the first three characters are compared: a project version such as 1.0.4 is cut to
    // "1.0", which also fits the shorter version of QylSim.
    EXPECT_NE(r.output.find(version.substr(0, 3)), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Each, InstalledProgram, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so qylsim-pty becomes qylsim_pty. The names must stay
                             // distinct after the replacement.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(DesktopEntries, PassTheFreedesktopValidator)
{
    std::string validate = Tool("desktop-file-validate");
    if (validate.empty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils, see scripts/setup.sh) is not installed";
    for (const char* program : kWindowPrograms) {
        std::string file = std::string(VORLANE_SOURCE_DIR) + "/packaging/desktop/" + program + ".desktop";
        RunResult r = RunCommand({validate, file});
        EXPECT_EQ(r.status, 0) << r.output;
        // The validator can exit with 0 and still print warnings, so the output must be empty too.
        EXPECT_EQ(r.output, "") << "hints and warnings count too";
    }
}

TEST(ManualPages, FormatWithoutWarnings)
{
    std::string groff = Tool("groff");
    if (groff.empty())
        GTEST_SKIP() << "groff is not installed";
    for (const char* program : kPrograms) {
        std::string page = std::string(VORLANE_SOURCE_DIR) + "/packaging/man/" + program + ".1";
        // Option -z suppresses the formatted page and -ww turns on all warnings, so whatever is
        // left in the output is a complaint about the page.
        RunResult r = RunCommand({groff, "-man", "-Tutf8", "-ww", "-z", page});
        EXPECT_EQ(r.status, 0) << program << ": " << r.output;
        EXPECT_EQ(r.output, "") << program;
    }
}

// Builds the package once for its tests. An empty s_deb is the signal from the suite setup to
// SetUp that there is nothing to test.
class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (Tool("dpkg-deb").empty() || Tool("dpkg-shlibdeps").empty())
            return;  // the tests skip
        s_dir = TempDir("deb");
        ASSERT_FALSE(s_dir.empty());
        RunResult r = RunCommand({VORLANE_CPACK, "-G", "DEB", "--config", std::string(VORLANE_BUILD_DIR) + "/CPackConfig.cmake",
                           "-B", s_dir},
                          {}, s_dir, 240);
        ASSERT_EQ(r.status, 0) << r.output;
        // Looks only at the top level of the output folder, not into working folders that CPack
        // leaves below it.
        for (const auto& e : fs::directory_iterator(s_dir))
            if (e.path().extension() == ".deb")
                s_deb = e.path().string();
        ASSERT_FALSE(s_deb.empty()) << r.output;
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        if (!s_dir.empty())
            fs::remove_all(s_dir, ignored);
    }
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the bodies can rely on s_deb
        // being set.
        if (s_deb.empty())
            GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps (dpkg-dev, see scripts/setup.sh) are needed";
    }
    static std::string Field(const char* name)
    {
        RunResult r = RunCommand({Tool("dpkg-deb"), "-f", s_deb, name});
        EXPECT_EQ(r.status, 0) << r.output;
        // Strips the trailing newline so callers can compare values exactly; line breaks inside a
        // longer field remain.
        while (!r.output.empty() && r.output.back() == '\n')
            r.output.pop_back();
        return r.output;
    }
    static std::string s_dir;
    static std::string s_deb;
};
std::string DebianPackage::s_dir;
std::string DebianPackage::s_deb;

TEST_F(DebianPackage, HoldsTheInstalledLayoutUnderUsr)
{
    RunResult r = RunCommand({Tool("dpkg-deb"), "-c", s_deb});
    ASSERT_EQ(r.status, 0) << r.output;
    std::set<std::string> files;
    size_t start = 0;
    while (start < r.output.size()) {
        size_t end = r.output.find('\n', start);
        // On a last line without a newline, end is npos and the length becomes huge; substr cuts
        // it at the end of the text.
        std::string line = r.output.substr(start, end - start);
        start = end == std::string::npos ? r.output.size() : end + 1;
        // "-rwxr-xr-x root/root 123 2026-12-18 10:00 ./usr/bin/VorlaneFyx"
        size_t path = line.find(" ./");
        if (path == std::string::npos)
            continue;
        // Skips the three characters " ./", so names start with "usr/" like the expected ones
        // below.
        std::string name = line.substr(path + 3);
        files.insert(name);
        // "usr/bin/" is 8 characters long, so the size check leaves out the entry of the folder
        // itself, whose mode begins with "d".
        if (name.rfind("usr/bin/", 0) == 0 && name.size() > 8) {
            EXPECT_EQ(line.substr(0, 10), "-rwxr-xr-x") << line;
            EXPECT_NE(line.find("root/root"), std::string::npos) << line;
        }
        EXPECT_EQ(name.rfind("usr/", 0), 0u) << "outside /usr: " << line;
    }
    std::vector<std::string> expected;
    for (const auto& topic : HelpTopics())
        expected.push_back("usr/" + topic);
    for (const char* program : kPrograms)
        if (Built(program)) {
            expected.push_back(std::string("usr/bin/") + program);
            expected.push_back(std::string("usr/share/man/man1/") + program + ".1.gz");
        }
    for (const char* program : kWindowPrograms)
        if (Built(program))
            expected.push_back(std::string("usr/share/applications/") + program + ".desktop");
    // One icon size per program stands for the set here; the test of the installed tree goes
    // through the sizes one by one.
    if (Built("VorlaneFyx"))
        expected.push_back("usr/share/icons/hicolor/48x48/apps/vorlane.png");
    if (Built("QylSim"))
        expected.push_back("usr/share/icons/hicolor/64x64/apps/qylsim.png");
    for (const auto& file : expected)
        EXPECT_EQ(files.count(file), 1u) << file << " is not in the package";
}

TEST_F(DebianPackage, DeclaresItsDependenciesAndWhoMaintainsIt)
{
    EXPECT_EQ(Field("Package"), "vorlane");
    EXPECT_EQ(Field("Version"), VORLANE_VERSION);
    EXPECT_EQ(Field("Section"), "electronics");
    EXPECT_NE(Field("Maintainer").find('@'), std::string::npos);
    EXPECT_FALSE(Field("Description").empty());
    RunResult arch = RunCommand({Tool("dpkg"), "--print-architecture"});
    // Cuts the output at its first newline, as Field returns values without one.
    std::string machine = arch.output.substr(0, arch.output.find('\n'));
    EXPECT_EQ(Field("Architecture"), machine);

    const std::string depends = Field("Depends");
    // These are searched as substrings of the whole field, so a version condition or a suffixed
    // name such as libqt6core6t64 still matches.
    std::vector<std::string> needed = {"libc6", "libstdc++6", "hicolor-icon-theme"};
    if (Built("VorlaneFyx") || Built("QylSim"))
        for (const char* qt : {"libqt6core6", "libqt6gui6", "libqt6widgets6"})
            needed.push_back(qt);
    for (const auto& package : needed)
        EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from: " << depends;
    // Versions come from the libraries' symbols, not a guess.
    EXPECT_NE(depends.find("libc6 (>="), std::string::npos) << depends;
}

}  // namespace
