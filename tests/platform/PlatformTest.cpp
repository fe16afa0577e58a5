/*
 * Checks the platform layer by its visible results: ticks and sleeping, deadlines, events, text
 * formatting, hex parsing, settings files, embedded resources and object names. The clock is
 * shared by the whole process, so tests that swap it go through ClockGuard, and a timed wait on an
 * event then moves the swapped clock. Profile tests that touch the disk build a fresh folder,
 * write through CProfile or straight to the file, and read back by another way to see what was
 * really stored. Tests that set environment variables unset them before they end, since later
 * tests run in the same process.
 */
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Event.h"
#include "platform/Format.h"
#include "platform/Hex.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string TempDir()
{
    // mkdtemp fills in the X's in place, so this has to be a writable array and not a literal. The
    // folder it makes has mode 0700, which the folder checks below need as their private starting
    // point.
    char tmpl[] = "/tmp/vorlane-platform-XXXXXX";
    return mkdtemp(tmpl);
}

// Holds a clock installed for one scope, also when a failed ASSERT leaves the test early. Declare
// the clock before the guard: destruction runs in reverse, so the clock is still alive when the
// guard lets go of it.
struct ClockGuard {
    explicit ClockGuard(CClock* c) { SetClock(c); }
    ~ClockGuard() { SetClock(nullptr); }
};

}  // namespace

TEST(Clock, ManualClockMovesOnlyWhenToldOrSleeping)
{
    // Starts 16 ticks before the 32-bit counter wraps. Sleeping 0x20 gives 0xFFFFFFF0 + 0x20 =
    // 0x100000010, of which 0x10 remains.
    CManualClock clock(0xFFFFFFF0u);
    ClockGuard guard(&clock);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    Sleep(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);  // wrapped
    clock.Advance(5);
    EXPECT_EQ(GetTickCount(), 0x15u);
}

TEST(Clock, SpeedUpScalesTicksAndSleeps)
{
    // At factor 50 a sleep of 1000 ticks lasts 20 ms. The limit of 900 ms leaves room for a busy
    // machine but stays below the full second that an unscaled sleep would take.
    CSystemClock fast(50.0);
    uint32_t t0 = fast.Ticks();
    auto r0 = std::chrono::steady_clock::now();
    fast.Sleep(1000);  // 20 ms of real time
    auto real = std::chrono::steady_clock::now() - r0;
    EXPECT_GE(fast.Ticks() - t0, 1000u);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(real).count(), 900);
}

TEST(Clock, SpeedUpFromEnvironmentRejectsNonsense)
{
    // Zero, negative, empty and non-numeric texts all fall back to 1.0, while a fraction such as
    // 2.5 counts. The rows differ within one process, so the variable must be read anew at each
    // call.
    struct Row { const char* text; double want; } rows[] = {
        {"20", 20.0}, {"1", 1.0}, {"0", 1.0}, {"-3", 1.0}, {"abc", 1.0}, {"2.5", 2.5}, {"", 1.0}};
    for (const Row& r : rows) {
        setenv("VORLANE_SPEEDUP", r.text, 1);
        EXPECT_DOUBLE_EQ(SpeedUpFromEnvironment(), r.want) << r.text;
    }
    unsetenv("VORLANE_SPEEDUP");
    EXPECT_DOUBLE_EQ(SpeedUpFromEnvironment(), 1.0);
}

TEST(Deadline, LimitsHoldAcrossTheTickWrap)
{
    // Elapsed includes the limit itself, exceeded starts one tick later. Across the wrap 0x10 -
    // 0xFFFFFFF0 is 0x20 in 32 bits, so a limit of 0x20 is met but not exceeded. In the last row
    // 100 - 105 would be a huge unsigned number; it has to count as not yet elapsed, even with a
    // limit of 0.
    struct Row {
        uint32_t now, since, ms;
        bool elapsed, exceeded;
    } rows[] = {
        {1000, 0, 1000, true, false},             // met, not exceeded
        {1001, 0, 1000, true, true},
        {999, 0, 1000, false, false},
        {0x00000010, 0xFFFFFFF0, 0x20, true, false},  // across the wrap
        {0x00000011, 0xFFFFFFF0, 0x20, true, true},
        {0x0000000F, 0xFFFFFFF0, 0x20, false, false},
        {100, 105, 0, false, false},              // since is still ahead of now
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TicksElapsed(r.now, r.since, r.ms), r.elapsed) << r.now << " since " << r.since;
        EXPECT_EQ(TicksExceeded(r.now, r.since, r.ms), r.exceeded) << r.now << " since " << r.since;
    }
    // The order of two ticks comes from their wrapped distance, not their size: 5 lies 7 ticks
    // after 0xFFFFFFFE, so it is reached, and the reverse is not. Equal ticks count as reached.
    EXPECT_TRUE(TickReached(5, 0xFFFFFFFE));
    EXPECT_FALSE(TickReached(0xFFFFFFFE, 5));
    EXPECT_TRUE(TickReached(7, 7));
}

TEST(Event, AutoResetIsConsumedByOneWait)
{
    // The first argument selects manual reset, the second the starting state. Wait(0) only polls,
    // so the second poll after Set shows that the first one used the signal up.
    CEvent ev(false, false);
    EXPECT_FALSE(ev.Wait(0));
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    CEvent ev(true, false);
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.Wait(0));
    ev.Reset();
    EXPECT_FALSE(ev.Wait(0));
}

TEST(Event, TimedWaitOnManualClockAdvancesTime)
{
    CManualClock clock(100);
    ClockGuard guard(&clock);
    CEvent ev;
    // Nobody sets the event, so the wait must time out. It spends its 500 ticks on the installed
    // clock, which goes from 100 to 600 without a real delay.
    EXPECT_FALSE(ev.Wait(500));
    EXPECT_EQ(GetTickCount(), 600u);
}

TEST(Event, WaitAnyWakesOnTheEventSetFromAnotherThread)
{
    CEvent a, b(true);
    std::thread t([&] {
        // The pause makes it likely that the main thread already waits when b is set. If it does
        // not, the result is the same, because b stays set.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.Set();
    });
    // The result is the position in the list, so b gives 1.
    EXPECT_EQ(CEvent::WaitAny({&a, &b}, INFINITE_WAIT), 1);
    t.join();
    EXPECT_TRUE(b.IsSet());  // manual reset: still set
    EXPECT_EQ(CEvent::WaitAny({&a, &b}, 0), 1);
    a.Set();
    // WaitAny consumes an auto-reset event just as Wait does: a is clear afterwards, whereas b
    // above stayed set.
    EXPECT_EQ(CEvent::WaitAny({&a}, 0), 0);
    EXPECT_FALSE(a.IsSet());
}

// An auto-reset event remembers one signal, not a count, so two Sets in a row would merge into
// one. The setter therefore waits until the last signal is consumed. With that handshake 2000 Sets
// must give 2000 wakeups; a lost one would leave the waiter blocked for good and hang the test.
TEST(Event, ManyWakeupsAreNeverLost)
{
    CEvent ev;
    std::atomic<int> seen{0};
    std::thread waiter([&] {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_TRUE(ev.Wait(INFINITE_WAIT));
            ++seen;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        while (ev.IsSet())
            std::this_thread::yield();
        ev.Set();
    }
    waiter.join();
    EXPECT_EQ(seen.load(), 2000);
}

TEST(Format, FormatsShortAndLongTexts)
{
    EXPECT_EQ(Format("%02u:%02u", 7u, 5u), "07:05");
    // The result is 1002 characters long and must come back whole.
    std::string big(1000, 'x');
    EXPECT_EQ(Format("<%s>", big.c_str()), "<" + big + ">");
}

TEST(Hex, DigitsOfEitherCaseAndNothingElse)
{
    for (char c : std::string("09afAF"))
        EXPECT_GE(HexDigit(c), 0) << c;
    EXPECT_EQ(HexDigit('f'), 15);
    EXPECT_EQ(HexDigit('F'), 15);
    // These are the neighbours of the three digit ranges, such as '/' before '0' and 'g' after
    // 'f', plus a blank, a zero byte and 0xFF. The explicit length 9 is needed because the text
    // would otherwise end at the zero byte.
    for (char c : std::string("/:@G`g \0\xff", 9))
        EXPECT_EQ(HexDigit(c), -1) << static_cast<int>(c);
}

TEST(Hex, FieldsAndBytes)
{
    struct Row {
        const char* text;
        size_t pos, length;
        bool ok;
        uint32_t value;
    } rows[] = {
        {"S1137AF0", 2, 2, true, 0x13},
        {"S1137AF0", 4, 4, true, 0x7AF0},
        {"FFFFFFFF", 0, 8, true, 0xFFFFFFFF},
        {"S1137AF0", 6, 4, false, 0},  // runs past the end
        {"S1137AF0", 9, 1, false, 0},  // starts past the end
        {"12G4", 0, 4, false, 0},
        {"12", 0, 0, false, 0},
        {"123456789", 0, 9, false, 0},  // wider than 32 bits
    };
    for (const Row& r : rows) {
        // A value no row expects, so the check below also proves that a failed call leaves its
        // output untouched.
        uint32_t v = 0xDEAD;
        EXPECT_EQ(HexField(r.text, r.pos, r.length, v), r.ok) << r.text << " at " << r.pos;
        EXPECT_EQ(v, r.ok ? r.value : 0xDEADu) << r.text;
    }

    // Starts non-empty to show that a success replaces the content instead of appending to it. An
    // empty text is a success with no bytes; an odd number of digits and a 0x prefix are failures.
    std::vector<uint8_t> bytes{9};
    EXPECT_TRUE(HexBytes("00a5FF", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xA5, 0xFF}));
    EXPECT_TRUE(HexBytes("", bytes));
    EXPECT_TRUE(bytes.empty());
    bytes = {9};
    EXPECT_FALSE(HexBytes("abc", bytes));
    EXPECT_FALSE(HexBytes("0x12", bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>{9}) << "a failure leaves the output alone";
}

TEST(Profile, MissingFileGivesDefaultsAndWritesRoundTrip)
{
    std::string dir = TempDir();
    // The folder Tarvell does not exist yet: reads must cope with that, and the first write has to
    // make it.
    CProfile p(dir + "/Tarvell/App.conf");
    EXPECT_EQ(p.GetInt("Settings", "DemoMode", 1), 1);
    EXPECT_TRUE(p.WriteInt("Settings", "DemoMode", 0));
    EXPECT_TRUE(p.WriteInt("Settings", "Serial Port", 3));
    EXPECT_TRUE(p.WriteString("Settings", "Name", "a=b"));
    EXPECT_TRUE(p.WriteInt("Other", "X", -7));
    EXPECT_TRUE(p.WriteInt("Settings", "DemoMode", 1));
    // A second object has to load from disk. The defaults given below differ from the stored
    // values, so a default cannot pass for a real read. The value a=b shows that only the first
    // equals sign splits a line.
    CProfile again(dir + "/Tarvell/App.conf");
    EXPECT_EQ(again.GetInt("Settings", "DemoMode", 5), 1);
    EXPECT_EQ(again.GetInt("Settings", "Serial Port", 5), 3);
    EXPECT_EQ(again.GetString("Settings", "Name", ""), "a=b");
    EXPECT_EQ(again.GetInt("Other", "X", 0), -7);
    EXPECT_EQ(again.GetInt("Other", "DemoMode", 9), 9);  // sections are apart
    struct stat st;
    ASSERT_EQ(stat(p.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Settings in a folder that another user could have written are not read,
// and none are stored there; a folder the profile makes is private.
TEST(Profile, AFolderOthersCanWriteOrOwnIsNotUsed)
{
    const std::string dir = TempDir();
    {
        CProfile made(dir + "/Tarvell/App.conf");
        EXPECT_TRUE(made.WriteInt("Settings", "DemoMode", 0));
        EXPECT_EQ(made.FolderProblem(), "");
        struct stat st;
        ASSERT_EQ(stat((dir + "/Tarvell").c_str(), &st), 0);
        // The mask 07777 also covers the sticky, setuid and setgid bits, so the mode must be
        // exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    struct Row {
        const char* name;
        bool needsRoot;
        std::string folder;  // holds App.conf with DemoMode=0
        std::string path;    // the profile's file
        const char* reason;
    };
    const std::string real = dir + "/real";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), (dir + "/link").c_str()), 0);
    // Folder and path differ only for the link: the file is written into the real folder, while
    // the profile reaches it through the link.
    const Row rows[] = {
        {"open to everybody", false, dir + "/open", dir + "/open/App.conf", "may be written by other users"},
        {"a symbolic link", false, real, dir + "/link/App.conf", "is a symbolic link"},
        {"another user's", true, dir + "/theirs", dir + "/theirs/App.conf", "belongs to another user"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && geteuid() != 0)
            continue;  // only root can hand a folder to someone else
        // For the link row the folder already exists and this call fails, which does no harm, so
        // the result is not checked.
        mkdir(row.folder.c_str(), 0700);
        std::ofstream(row.folder + "/App.conf") << "[Settings]\nDemoMode=0\n";
        if (row.folder == dir + "/open") {
            // The mode is set by chmod because the umask would trim the one given to mkdir, for
            // instance 0777 to 0755 under 022.
            ASSERT_EQ(chmod(row.folder.c_str(), 0777), 0);
        }
        if (row.needsRoot) {
            ASSERT_EQ(chown(row.folder.c_str(), 65534, 65534), 0);
        }
        CProfile p(row.path);
        EXPECT_NE(p.FolderProblem().find(row.reason), std::string::npos) << p.FolderProblem();
        // The file says 0 and the default is 1, so getting 1 proves that the file was not used.
        EXPECT_EQ(p.GetInt("Settings", "DemoMode", 1), 1) << "read as defaults";
        EXPECT_FALSE(p.WriteInt("Settings", "DemoMode", 7));
        std::ifstream in(row.folder + "/App.conf");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "[Settings]\nDemoMode=0\n") << "left as it was";
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// The settings folder private, a folder above it another user could rename
// or fill: not read and nothing stored, also when the settings folder is
// still to be made. A sticky folder open to all (as /tmp) is fine.
TEST(Profile, AFolderAboveTheSettingsThatAnotherUserCouldChangeIsNotUsed)
{
    const std::string dir = TempDir();
    const std::string parent = dir + "/config";
    const std::string path = parent + "/Tarvell/App.conf";
    struct Row {
        const char* name;
        bool needsRoot;
        bool settingsThere;  // Tarvell/App.conf with DemoMode=0, private
        mode_t mode;         // of the folder above; 0: left 0700
        const char* reason;  // "" when used
    };
    const Row rows[] = {
        {"a symbolic link of another user", true, true, 0, " is a symbolic link of another user"},
        // The system's own links (as /home -> /var/home) are judged by where they lead.
        {"a symbolic link of the user's own", false, true, 0, ""},
        {"another user's", true, true, 0, " belongs to another user"},
        {"open to all, no sticky bit", false, true, 0777, " may be written by other users"},
        {"open to all, no sticky bit, settings to be made", false, false, 0777, " may be written by other users"},
        {"open to all with the sticky bit", false, true, 01777, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && geteuid() != 0)
            continue;  // only root can hand a folder to someone else
        // Each row starts from nothing, as the one before may have left the parent as a link, with
        // another owner or with an open mode. Removing a link does not remove its target, so real
        // is named as well.
        std::system(("rm -rf '" + parent + "' '" + dir + "/real'").c_str());
        // The row's name decides its setup: a name that begins with these words gets a link.
        // Renaming a row can therefore change what it tests.
        const bool link = std::string(row.name).rfind("a symbolic link", 0) == 0;
        const std::string made = link ? dir + "/real" : parent;
        ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
        if (row.settingsThere) {
            ASSERT_EQ(mkdir((made + "/Tarvell").c_str(), 0700), 0);
            std::ofstream(made + "/Tarvell/App.conf") << "[Settings]\nDemoMode=0\n";
        }
        if (link) {
            ASSERT_EQ(symlink(made.c_str(), parent.c_str()), 0);
            if (row.needsRoot) {
                // lchown changes the owner of the link itself; chown would follow it and change
                // the real folder instead.
                ASSERT_EQ(lchown(parent.c_str(), 65534, 65534), 0);
            }
        } else if (row.needsRoot) {
            ASSERT_EQ(chown(parent.c_str(), 65534, 65534), 0);
        } else {
            // Rows with mode 0 are links or need root, so they never get here, and chmod is not
            // trimmed by the umask.
            ASSERT_EQ(chmod(parent.c_str(), row.mode), 0);
        }
        CProfile p(path);
        // An empty reason means that the folder is accepted: the stored 0 wins over the default 1,
        // and a write succeeds.
        if (!*row.reason) {
            EXPECT_EQ(p.FolderProblem(), "");
            EXPECT_EQ(p.GetInt("Settings", "DemoMode", 1), 0);
            EXPECT_TRUE(p.WriteInt("Settings", "DemoMode", 7));
            continue;
        }
        // The whole message is compared: the path of the parent, not of the settings folder,
        // followed by the reason. That is why the reasons in the table begin with a blank.
        EXPECT_EQ(p.FolderProblem(), parent + row.reason);
        EXPECT_EQ(p.GetInt("Settings", "DemoMode", 1), 1) << "read as defaults";
        EXPECT_FALSE(p.WriteInt("Settings", "DemoMode", 7));
        if (row.settingsThere) {
            std::ifstream in(made + "/Tarvell/App.conf");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "[Settings]\nDemoMode=0\n") << "left as it was";
        } else {
            EXPECT_NE(access((parent + "/Tarvell").c_str(), F_OK), 0) << "nothing made there";
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Profile, GarbageReadsAsDefaults)
{
    std::string dir = TempDir();
    std::string path = dir + "/g.conf";
    // The first section header lacks its bracket, one number is not numeric and another does not
    // fit 32 bits, so both keys read as defaults. The proper section after them still works, with
    // blanks around the value ignored, and the file can still be written to.
    std::ofstream(path) << "\x01\x02 garbage\n[Settings\nDemoMode=abc\nCOMCheck=99999999999\n[Settings]\nKOLV= 1 \n";
    CProfile p(path);
    EXPECT_EQ(p.GetInt("Settings", "DemoMode", 1), 1);
    EXPECT_EQ(p.GetInt("Settings", "COMCheck", 0), 0);
    EXPECT_EQ(p.GetInt("Settings", "KOLV", 0), 1);
    EXPECT_TRUE(p.WriteInt("Settings", "VUSK", 1));
    EXPECT_EQ(p.GetInt("Settings", "VUSK", 0), 1);
}

TEST(Profile, PathFollowsXdgConfigHome)
{
    setenv("XDG_CONFIG_HOME", "/tmp/xdgtest", 1);
    CProfile p("Tarvell", "VorlaneFyx");
    EXPECT_EQ(p.Path(), "/tmp/xdgtest/Tarvell/VorlaneFyx.conf");
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Resources, EmbeddedFileIsFoundByTypeAndName)
{
    const CResource* r = FindResource("TEST", "HELLO");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data), r->size), "Hello, resource.\r\n");
    // A zero byte follows the data and is not counted in size, so text can also be read as a C
    // string. Lookup is case-sensitive and needs both type and name to match.
    EXPECT_EQ(r->data[r->size], 0);
    EXPECT_EQ(FindResource("TEST", "hello"), nullptr);
    EXPECT_EQ(FindResource("INI", "HELLO"), nullptr);
}

TEST(Process, UserObjectNamesCarryUidAndNamespace)
{
    // Cleared first, so that a namespace inherited from the caller's environment cannot change the
    // expected name.
    unsetenv("VORLANE_IPC_NAMESPACE");
    std::string uid = std::to_string(getuid());
    EXPECT_EQ(UserObjectName("MMF_SerialSimMMF"), "vorlane." + uid + ".MMF_SerialSimMMF");
    setenv("VORLANE_IPC_NAMESPACE", "t1", 1);
    // The namespace goes between the uid and the name, and braces and slashes become underscores:
    // {A/B} turns into _A_B_.
    EXPECT_EQ(UserObjectName("{A/B}"), "vorlane." + uid + ".t1._A_B_");
    unsetenv("VORLANE_IPC_NAMESPACE");
    EXPECT_FALSE(ExecutableDir().empty());
}
