/*
 * Tests CLogFile by what it leaves on disk and what it reports. Fixture tests point XDG_STATE_HOME
 * at a fresh temporary folder, let the log write and close, then read the file back through Slurp,
 * Lines and Unstamped. Failures to open arrive through a static error reporter that fills
 * m_reports. The later tests build hostile folder layouts and check that the log refuses them with
 * one message and writes nothing. The environment and the reporter are shared by the whole
 * process, so TearDown must undo both.
 */
#include "foundation/LogFile.h"

#include "platform/Format.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Binary mode keeps CR LF as written. A file that can't be opened reads as an empty string, so
// callers check the line count or content afterwards.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of a log, each without its CR LF; fails on a line without one.
std::vector<std::string> Lines(const std::string& text)
{
    // Only the pair CR LF ends a line; a lone CR or LF stays in the text, which lets tests see
    // control characters inside a message. An unterminated tail is reported and left out of the
    // result.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "unterminated line at " << start;
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Twelve characters of time, as in 16:51:48:000, and the four of ", : " make the 16 that Unstamped
// cuts off.
const std::regex kStamp(R"(^\d\d:\d\d:\d\d:\d\d\d, : )");

// A missing stamp marks the test as failed but doesn't stop it, so the length check keeps substr
// from throwing on a short line.
std::string Unstamped(const std::string& line)
{
    EXPECT_TRUE(std::regex_search(line, kStamp)) << line;
    return line.size() >= 16 ? line.substr(16) : line;
}

// Each test gets its own state folder, and log objects built inside it.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorlane-log-XXXXXX";
        // mkdtemp replaces the X's in place, so tmpl has to be a writable array, and it makes the
        // folder with mode 0700. That matters here because the log also judges the folders above
        // its own.
        m_strDir = mkdtemp(tmpl);
        setenv("XDG_STATE_HOME", m_strDir.c_str(), 1);
        // The callback holds this fixture's address, which is why TearDown clears it before the
        // fixture is destroyed.
        CLogFile::SetErrorReporter([this](const std::string& text) { m_reports.push_back(text); });
    }
    void TearDown() override
    {
        CLogFile::SetErrorReporter(nullptr);
        unsetenv("XDG_STATE_HOME");
        std::system(("rm -rf '" + m_strDir + "'").c_str());
    }
    static std::string App() { return CLogFile::DefaultApplication(); }
    std::string TodaysLog() const
    {
        // Uses the date at the moment of the call, so the name matches the log only when both fall
        // on the same day.
        return CLogFile::DatedPath(CLogFile::DefaultPathFor(App()), GetLocalTime());
    }

    std::string m_strDir;
    std::vector<std::string> m_reports;
};

}  // namespace

TEST(LogFileName, DatedPath)
{
    // Month and day are padded to two digits and come before the year: 2007, 6, 1 gives 06012007.
    // Only the last extension is replaced, so a.b.c becomes a.b_06012007.txt, and the dot in the
    // folder name .local is not taken for one.
    CLocalTime june1{2007, 6, 1, 16, 51, 48, 0};
    CLocalTime dec31{2026, 12, 31, 0, 0, 0, 0};
    struct {
        const char* path;
        CLocalTime t;
        const char* dated;
    } cases[] = {
        {"/s/Tarvell/VorlaneFyx/VorlaneFyx_Log.txt", june1, "/s/Tarvell/VorlaneFyx/VorlaneFyx_Log_06012007.txt"},
        {"/s/VorlaneQor_Log.log", dec31, "/s/VorlaneQor_Log_12312026.txt"},
        {"/s/a.b.c", june1, "/s/a.b_06012007.txt"},
        {"/home/u/.local/state/Log", june1, "/home/u/.local/state/Log_06012007.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLogFile::DatedPath(c.path, c.t), c.dated) << c.path;
}

TEST_F(LogFileTest, DefaultPathFollowsTheStateFolder)
{
    CLogFile log;
    // A program that names none logs under its own name.
    EXPECT_EQ(CLogFile::DefaultApplication(), "test_log");
    EXPECT_EQ(log.DefaultPath(), m_strDir + "/Tarvell/test_log/test_log_Log.txt");
    EXPECT_EQ(CLogFile::DefaultPathFor("VorlaneQor"), m_strDir + "/Tarvell/VorlaneQor/VorlaneQor_Log.txt");
    const char* home = std::getenv("HOME");
    // Copied because a later setenv may invalidate the pointer from getenv.
    std::string savedHome = home ? home : "";
    setenv("XDG_STATE_HOME", "relative/dir", 1);  // not absolute: ignored
    setenv("HOME", "/home/someone", 1);
    // Worked out while both variables are changed, then compared only after HOME is back, so a
    // mismatch can't leave HOME altered for later tests.
    std::string fallback = CLogFile::DefaultPathFor("VorlaneFyx");
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(fallback, "/home/someone/.local/state/Tarvell/VorlaneFyx/VorlaneFyx_Log.txt");
}

TEST_F(LogFileTest, OpeningLinesAndLineFormat)
{
    {
        // The inner scope matters: destroying the log writes "Log finished", which must be in the
        // file before it is read.
        CLogFile log;
        log.EnsureOpen();
        ASSERT_TRUE(log.IsOpen());
        EXPECT_EQ(log.OpenPath(), TodaysLog());
        log.LogMessage("TX: %s\n", "*IDN?");
        log.LogMessage("plain %d", 42);
        log.LogMessage("with\rCR");
    }
    struct stat st;
    ASSERT_EQ(stat((m_strDir + "/Tarvell/" + App()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::vector<std::string> lines = Lines(Slurp(TodaysLog()));
    // Two opening lines, three messages and the closing line. The LF inside the first message and
    // the CR inside the third must not add lines.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(Unstamped(lines[0]), "=============================================");
    // Groups 1 to 3 are month, day and year, 4 the executable path and 5 the process id; these are
    // compared below. The compile date and time are checked for form only, with a space or digit
    // before the day's last digit.
    std::regex started(
        R"(^Log is started on (\d\d)\.(\d\d)\.(\d{4}), at \d\d:\d\d:\d\d:\d\d\d, executable: (.*) )"
        R"(\(ProcID: (0x[0-9a-f]{8})\), compile time : ([A-Z][a-z][a-z] [ 1-3]\d \d{4}) (\d\d:\d\d:\d\d)$)");
    std::smatch m;
    std::string second = Unstamped(lines[1]);
    ASSERT_TRUE(std::regex_match(second, m, started)) << second;
    CLocalTime now = GetLocalTime();
    EXPECT_EQ(m[1].str() + m[2].str() + m[3].str(), Format("%02u%02u%04u", now.month, now.day, now.year));
    EXPECT_EQ(m[4].str(), ExecutablePath());
    EXPECT_EQ(m[5].str(), Format("0x%08x", ProcessId()));
    EXPECT_EQ(Unstamped(lines[2]), "TX: *IDN?\n");  // ends LF CR LF
    EXPECT_EQ(Unstamped(lines[3]), "plain 42");
    EXPECT_EQ(Unstamped(lines[4]), "with\rCR");
    EXPECT_EQ(Unstamped(lines[5]), "Log finished");
    EXPECT_TRUE(m_reports.empty());
}

// The header line follows the opening lines each time a file opens, so a
// log read later names the build that wrote it.
TEST_F(LogFileTest, HeaderFollowsTheOpeningLines)
{
    for (int run = 0; run < 2; ++run) {
        CLogFile log;
        log.SetHeader("Program: VorlaneQor, variant 1 (Qor), version 1.2.3.4, clock speed-up 20");
        log.EnsureOpen();
        log.LogMessage("run %d", run);
    }
    std::vector<std::string> lines = Lines(Slurp(TodaysLog()));
    // Each run leaves five lines: separator, start line, header, message and "Log finished". Run 1
    // therefore starts at index 5, with its header at 7 and its message at 8.
    ASSERT_EQ(lines.size(), 10u);
    for (size_t run = 0; run < 2; ++run) {
        EXPECT_EQ(Unstamped(lines[run * 5]), "=============================================");
        EXPECT_EQ(Unstamped(lines[run * 5 + 2]), "Program: VorlaneQor, variant 1 (Qor), version 1.2.3.4, clock speed-up 20");
        EXPECT_EQ(Unstamped(lines[run * 5 + 3]), Format("run %zu", run));
    }
}

TEST_F(LogFileTest, SecondRunAppendsBelowTheFirst)
{
    // The log is destroyed at the end of each pass, so the second one opens a file that already
    // has content and must add to it.
    for (const char* text : {"first run", "second run"}) {
        CLogFile log;
        log.EnsureOpen();
        log.LogMessage("%s", text);
    }
    std::vector<std::string> lines = Lines(Slurp(TodaysLog()));
    // Without a header a run takes four lines, so the second run's separator is at index 4 and its
    // message at 6.
    ASSERT_EQ(lines.size(), 8u);
    for (size_t run = 0; run < 2; ++run) {
        EXPECT_EQ(Unstamped(lines[run * 4]), "=============================================");
        EXPECT_EQ(Unstamped(lines[run * 4 + 2]), run ? "second run" : "first run");
        EXPECT_EQ(Unstamped(lines[run * 4 + 3]), "Log finished");
    }
}

TEST_F(LogFileTest, TooLongMessagesAreDropped)
{
    // A line is 12 + 4 + message + 2 bytes, and needs a NUL within 1024.
    struct {
        // 1005 is the longest that fits: 12 + 4 + 1005 + 2 = 1023, which leaves one byte for the
        // NUL. At 1006 the line fills all 1024 and is dropped whole, not cut.
        size_t length;
        bool written;
    } cases[] = {{1005, true}, {1006, false}, {1023, false}, {1024, false}, {5000, false}};
    CLogFile log;
    log.Open(m_strDir + "/long.txt");
    for (const auto& c : cases)
        log.LogMessage("%s", std::string(c.length, 'x').c_str());
    log.LogMessage("after");
    log.Close();
    std::vector<std::string> lines = Lines(Slurp(m_strDir + "/long.txt"));
    // Two opening lines, the 1005-character message, "after" and the closing line. That "after" is
    // there shows a dropped message doesn't stop later ones.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Unstamped(lines[2]), std::string(1005, 'x'));
    EXPECT_EQ(Unstamped(lines[3]), "after");
}

TEST_F(LogFileTest, UnwritableFolderReportsOnceAndLogsNothing)
{
    // A file where the folder should be stops root as well.
    std::string blocker = m_strDir + "/Tarvell";
    // Making a folder below a regular file fails with ENOTDIR whatever the user's rights, while
    // permission bits alone would not hold root back.
    std::ofstream(blocker) << "not a folder";
    CLogFile log;
    log.EnsureOpen();
    // The second call must not report again, hence the single report expected below.
    log.EnsureOpen();
    log.LogMessage("lost");
    log.Open(m_strDir + "/elsewhere.txt");  // never retried this run
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0], Format("Error creating the log file.  Logging will not be used: 0x%08x: %s",
                                   ENOTDIR, std::strerror(ENOTDIR)));
    EXPECT_EQ(Slurp(blocker), "not a folder");
    // This path could have been created, so its absence shows that the earlier failure keeps the
    // object from opening any file.
    EXPECT_NE(access((m_strDir + "/elsewhere.txt").c_str(), F_OK), 0);
}

TEST_F(LogFileTest, ConcurrentWritersNeverTearALine)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    {
        CLogFile log;
        log.EnsureOpen();
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&log, t] {
                // Letter and length differ per thread, 200 to 350 characters, so a mix of two
                // writers' lines shows up. The lines stay well below the length limit, and the
                // filler has no spaces, so %s reads it whole.
                std::string filler(200 + 50 * t, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i)
                    log.LogMessage("%d %d %s", t, i, filler.c_str());
            });
        for (auto& w : writers)
            w.join();
    }
    std::vector<std::string> lines = Lines(Slurp(TodaysLog()));
    // 2 opening lines + 4 * 2000 messages + 1 closing line = 8003; a lost or split line changes
    // the count.
    ASSERT_EQ(lines.size(), 2u + kThreads * kLines + 1u);
    std::vector<int> next(kThreads, 0);
    // Skips the two opening lines and stops before the closing one, which don't have the writers'
    // format.
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        int t = -1, n = -1;
        char filler[1024];
        std::string body = Unstamped(lines[i]);
        ASSERT_EQ(std::sscanf(body.c_str(), "%d %d %1023s", &t, &n, filler), 3) << body;
        ASSERT_TRUE(t >= 0 && t < kThreads) << body;
        // Threads may interleave freely, but each one's numbers must rise by one from 0, so a
        // lost, repeated or reordered line fails here.
        EXPECT_EQ(n, next[t]++);  // each writer's lines in its order
        EXPECT_EQ(std::string(filler), std::string(200 + 50 * t, static_cast<char>('a' + t)));
    }
    EXPECT_EQ(Unstamped(lines.back()), "Log finished");
}

// What another user (or a mistake) may have put where the log goes: nothing
// is written through it, one message says why, and the run goes on without
// a log.
TEST_F(LogFileTest, OnlyTheUsersOwnRegularFileInAPrivateFolderIsOpened)
{
    struct Row {
        const char* name;
        bool needsRoot;
        // Gets the log folder, today's log path inside it and a bystander file, and spoils one of
        // them before the log opens. The "(void)!" form drops results the compiler would otherwise
        // warn about.
        std::function<void(const std::string& folder, const std::string& file, const std::string& other)> arrange;
        const char* reason;  // in the one report
    };
    // The FIFO row has no reader, and a plain blocking open for writing would wait for one, so the
    // test also depends on the log not hanging there.
    const Row rows[] = {
        {"the dated log a symbolic link", false,
         [](auto&, auto& file, auto& other) { (void)!symlink(other.c_str(), file.c_str()); },
         "not a regular file of this user"},
        {"the dated log a dangling link", false,
         [](auto& folder, auto& file, auto&) { (void)!symlink((folder + "/nowhere").c_str(), file.c_str()); },
         "not a regular file of this user"},
        {"the dated log a FIFO", false, [](auto&, auto& file, auto&) { (void)!mkfifo(file.c_str(), 0600); },
         "not a regular file of this user"},
        {"the dated log another user's", true,
         [](auto&, auto& file, auto&) {
             std::ofstream(file) << "theirs\r\n";
             (void)!chown(file.c_str(), 65534, 65534);
         },
         "not a regular file of this user"},
        {"the log folder open to everybody", false,
         [](auto& folder, auto&, auto&) { (void)!chmod(folder.c_str(), 0777); }, "may be written by other users"},
        {"the log folder a symbolic link", false,
         [](auto& folder, auto&, auto& other) {
             // The link leads to a private folder of the same user, so the link itself is the only
             // ground for refusal. The real folder has to be removed first, as symlink won't
             // replace an existing path.
             const std::string real = other + ".d";
             (void)!mkdir(real.c_str(), 0700);
             (void)!rmdir(folder.c_str());
             (void)!symlink(real.c_str(), folder.c_str());
         },
         "is a symbolic link"},
        {"the log folder another user's", true,
         [](auto& folder, auto&, auto&) { (void)!chown(folder.c_str(), 65534, 65534); }, "belongs to another user"},
    };
    const std::string folder = m_strDir + "/Tarvell/" + App();
    const std::string other = m_strDir + "/victims-file";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && geteuid() != 0)
            continue;  // only root can hand a file to someone else
        // Rows leave links, FIFOs and changed owners behind, so the layout is rebuilt from nothing
        // each time.
        std::system(("rm -rf '" + m_strDir + "/Tarvell' '" + other + "' '" + other + ".d'").c_str());
        ASSERT_EQ(mkdir((m_strDir + "/Tarvell").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::ofstream(other) << "keep";
        m_reports.clear();
        row.arrange(folder, TodaysLog(), other);
        // A new object per row, since one that has failed to open stays off.
        CLogFile log;
        log.EnsureOpen();
        log.LogMessage("must not land anywhere");
        EXPECT_FALSE(log.IsOpen());
        log.Close();
        ASSERT_EQ(m_reports.size(), 1u);
        // rfind with position 0 matches only at the start, so this tests a prefix; the reason may
        // stand anywhere after it.
        EXPECT_EQ(m_reports[0].rfind("Error creating the log file.  Logging will not be used: ", 0), 0u) << m_reports[0];
        EXPECT_NE(m_reports[0].find(row.reason), std::string::npos) << m_reports[0];
        // For the row that links the log to this file, a write through the link would show up
        // here.
        EXPECT_EQ(Slurp(other), "keep");
    }
}

// A folder above the log's that another user could rename or fill: the log
// is refused even though its own folder is private, and nothing is made
// below it. A sticky folder open to all (as /tmp) is fine.
TEST_F(LogFileTest, AFolderAboveTheLogThatAnotherUserCouldChangeRefusesIt)
{
    const std::string parent = m_strDir + "/Tarvell";
    const std::string real = m_strDir + "/elsewhere";
    struct Row {
        const char* name;
        bool needsRoot;
        bool logFolderMade;  // the private VorlaneFyx folder is there already
        std::function<void()> arrange;
        const char* reason;  // "" when the log opens
    };
    // The modes are set with chmod because the umask can clear bits passed to mkdir, and lchown
    // changes the link itself, not its target. In a sticky folder (01777) users can't rename or
    // remove each other's entries, which is why that row opens while plain 0777 is refused.
    const Row rows[] = {
        {"a symbolic link of another user", true, true,
         [&] {
             (void)!mkdir(real.c_str(), 0700);
             (void)!mkdir((real + "/VorlaneFyx").c_str(), 0700);
             (void)!symlink(real.c_str(), parent.c_str());
             (void)!lchown(parent.c_str(), 65534, 65534);
         },
         " is a symbolic link of another user"},
        // The system's own links (as /home -> /var/home) are judged by where they lead.
        {"a symbolic link of the user's own to a private folder", false, true,
         [&] {
             (void)!mkdir(real.c_str(), 0700);
             (void)!mkdir((real + "/VorlaneFyx").c_str(), 0700);
             (void)!symlink(real.c_str(), parent.c_str());
         },
         ""},
        {"a symbolic link of the user's own to a folder open to all", false, true,
         [&] {
             (void)!mkdir(real.c_str(), 0777);
             (void)!chmod(real.c_str(), 0777);
             (void)!mkdir((real + "/VorlaneFyx").c_str(), 0700);
             (void)!symlink(real.c_str(), parent.c_str());
         },
         " is a symbolic link to "},
        {"another user's", true, true, [&] { (void)!chown(parent.c_str(), 65534, 65534); }, " belongs to another user"},
        {"open to all, no sticky bit", false, true, [&] { (void)!chmod(parent.c_str(), 0777); },
         " may be written by other users"},
        {"open to all, no sticky bit, log folder to be made", false, false,
         [&] { (void)!chmod(parent.c_str(), 0777); }, " may be written by other users"},
        {"open to all with the sticky bit", false, false, [&] { (void)!chmod(parent.c_str(), 01777); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && geteuid() != 0)
            continue;  // only root can hand a folder to someone else
        std::system(("rm -rf '" + parent + "' '" + real + "'").c_str());
        // Rows whose name begins with "a symbolic link" create the parent path themselves, and
        // symlink fails if it exists. The name thus steers the setup: a new row of that kind must
        // begin with the same words.
        if (std::string(row.name).rfind("a symbolic link", 0) != 0) {
            ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
            if (row.logFolderMade) {
                ASSERT_EQ(mkdir((parent + "/VorlaneFyx").c_str(), 0700), 0);
            }
        }
        row.arrange();
        m_reports.clear();
        CLogFile log;
        log.EnsureOpen();
        EXPECT_EQ(log.IsOpen(), !*row.reason);
        log.Close();
        if (!*row.reason) {
            EXPECT_TRUE(m_reports.empty());
            continue;
        }
        ASSERT_EQ(m_reports.size(), 1u);
        // The message has to name the parent folder, not the log's own, and the reason must follow
        // the path directly. Text after the reason, such as a link's target, is not compared.
        EXPECT_EQ(m_reports[0].rfind("Error creating the log file.  Logging will not be used: " + parent + row.reason, 0), 0u)
            << m_reports[0];
        EXPECT_NE(access(TodaysLog().c_str(), F_OK), 0) << "no log written there";
        if (!row.logFolderMade) {
            EXPECT_NE(access((parent + "/VorlaneFyx").c_str(), F_OK), 0) << "nothing made there";
        }
    }
}

TEST_F(LogFileTest, FoldersTheLogMakesArePrivate)
{
    CLogFile log;
    log.EnsureOpen();
    ASSERT_TRUE(log.IsOpen());
    log.Close();
    struct stat st;
    // lstat looks at the entry itself, so a link in place of a folder would not pass by its
    // target's mode. The mask 07777 also takes in the setuid, setgid and sticky bits, which must
    // be clear.
    for (const std::string& folder : {m_strDir + "/Tarvell", m_strDir + "/Tarvell/" + App()}) {
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    ASSERT_EQ(lstat(TodaysLog().c_str(), &st), 0);
    // The file is readable and writable by its owner alone, so it stays private even if it is
    // later moved out of the 0700 folders.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(m_reports.empty());
}
