// Named shared memory, mutex and event across two real processes.
#include "ChildProcess.h"
#include "StepPipe.h"

#include <memory>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/ipc/NamedEvent.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/Process.h"
#include "platform/ipc/SharedSegment.h"
#include "platform/ipc/SingleInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Checks shared blocks, mutexes and events that are found by name, mostly between the test process
// and a child process that runs a lambda. Single letters sent through pipes fix the order of the
// steps, and a child tells which of its checks failed by its exit code, which the parent compares.
// The first fixture asks for a namespace under the test's own name, so that names such as "blk"
// and "lock" can be used again from test to test. The second one moves the home and runtime
// folders through environment variables, and its tests check where objects are put and when they
// are refused.
class NamedObjects : public ::testing::Test {
protected:
    void SetUp() override { UseFreshIpcNamespace(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    // The environment belongs to the whole process, so a namespace left set would leak into the
    // tests that run later.
    void TearDown() override { unsetenv("VORLANE_IPC_NAMESPACE"); }
};

// Looks at the block's path directly instead of through CSharedSegment, so the check itself does
// not join the block. A failed open of whatever kind counts as absent, not just a missing file.
bool BlockExists(const std::string& name)
{
    int fd = open(CSharedSegment::BlockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST_F(NamedObjects, SecondProcessOpensTheSameBlockAndTheLastUserRemovesIt)
{
    CStepPipe toParent, toChild;
    CChildProcess child([&] {
        CSharedSegment seg;
        if (seg.Open("blk", 4096) != CSharedSegment::OPEN_CREATED)
            return 1;
        std::strcpy(static_cast<char*>(seg.Data()), "from child");
        // Sent only after the text is in place: the letter tells the parent both that the block
        // exists and that its content may be read.
        toParent.Send('c');
        if (toChild.Receive() != 'r')
            return 2;
        // The parent's text arrived in the same memory.
        if (std::strcmp(static_cast<char*>(seg.Data()) + 100, "from parent") != 0)
            return 3;
        return 0;  // closes: the parent still holds it
    });
    ASSERT_EQ(toParent.Receive(), 'c');
    {
        CSharedSegment seg;
        ASSERT_EQ(seg.Open("blk", 4096), CSharedSegment::OPEN_EXISTING);
        EXPECT_FALSE(seg.Created());
        EXPECT_STREQ(static_cast<char*>(seg.Data()), "from child");
        // "from child" takes bytes 0 to 10 with its terminator, so offset 100 keeps both texts in
        // the block and each side can check the other's.
        std::strcpy(static_cast<char*>(seg.Data()) + 100, "from parent");
        toChild.Send('r');
        // Returning from the lambda destroys the child's segment. Waiting for that first makes the
        // checks below cover a block whose creator has gone while one user remains.
        EXPECT_EQ(child.Wait(), 0);
        // The child has gone; we are the last user.
        EXPECT_TRUE(BlockExists("blk"));
        EXPECT_STREQ(static_cast<char*>(seg.Data()), "from child");
    }
    // The scope above has ended and destroyed the last segment, which must take the block and its
    // two helper files along.
    EXPECT_FALSE(BlockExists("blk"));
    EXPECT_FALSE(FileExists(CSharedSegment::LockPath("blk")));
    EXPECT_FALSE(FileExists(CSharedSegment::GuardPath("blk")));
}

TEST_F(NamedObjects, StaleBlockOfAKilledProcessIsMadeAnew)
{
    CStepPipe toParent;
    CChildProcess child([&] {
        CSharedSegment seg;
        // The filler 'x' marks the child's memory, so that the parent can tell old content from a
        // newly made block.
        if (seg.Open("blk", 64, [](void* p) { std::memset(p, 'x', 64); }) != CSharedSegment::OPEN_CREATED)
            return 1;
        toParent.Send('c');
        // Keeps the segment open until the kill. SIGKILL runs no destructors, so nothing on the
        // child's side can remove the block.
        pause();
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'c');
    // Kill reports a death by signal the way a shell does: 128 + 9 = 137 for SIGKILL.
    EXPECT_EQ(child.Kill(), 128 + SIGKILL);
    ASSERT_TRUE(BlockExists("blk"));  // left behind

    CSharedSegment seg;
    // The name still exists, yet nobody alive uses it. OPEN_CREATED rather than OPEN_EXISTING
    // shows that leftovers are replaced and not joined.
    ASSERT_EQ(seg.Open("blk", 64), CSharedSegment::OPEN_CREATED);
    const char* p = static_cast<const char*>(seg.Data());
    // No filler is passed this time, so the new block must read as zeros; an 'x' here would be the
    // dead child's memory.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0) << "byte " << i;
}

TEST_F(NamedObjects, ObjectsArePrivateToTheUser)
{
    // With a umask of 0 nothing is taken away from the mode that the segment asks for, so the 0600
    // found below cannot be owed to the caller's umask.
    mode_t old = umask(0);
    CSharedSegment seg;
    ASSERT_EQ(seg.Open("blk", 16), CSharedSegment::OPEN_CREATED);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(CSharedSegment::BlockPath("blk").c_str(), &st), 0);
    // The mask 07777 also covers the set-id and sticky bits, so these must be clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(stat(CSharedSegment::LockPath("blk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(NamedObjects, BlockThatOthersCouldReachOrOwnIsRefused)
{
    struct Case {
        const char* what;
        bool needsRoot;
        // Works on a descriptor that is already open. The lambdas in the table capture nothing,
        // which lets them convert to this plain function pointer.
        void (*spoil)(int fd);
    };
    const Case cases[] = {
        {"readable by others", false, [](int fd) { (void)!fchmod(fd, 0644); }},
        {"writable by the group", false, [](int fd) { (void)!fchmod(fd, 0660); }},
        {"owned by another user", true, [](int fd) { (void)!fchown(fd, 65534, 65534); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0)
            continue;  // only root can hand an object to someone else
        // Stays open during the second Open, so the block is in use and not stale; the refusal can
        // then only come from its mode or owner. It is destroyed at the end of the round, and the
        // next round relies on that to get OPEN_CREATED again.
        CSharedSegment first;
        ASSERT_EQ(first.Open("blk", 16), CSharedSegment::OPEN_CREATED);
        int fd = open(CSharedSegment::BlockPath("blk").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        c.spoil(fd);
        close(fd);
        CSharedSegment second;
        EXPECT_EQ(second.Open("blk", 16), CSharedSegment::OPEN_FAILED);
        // The error must name the refusal and Data() must stay null, so a caller cannot go on with
        // memory that others can reach.
        EXPECT_EQ(second.LastError(), EACCES);
        EXPECT_EQ(second.Data(), nullptr);
    }
}

TEST_F(NamedObjects, ExistingBlockSmallerThanAskedIsNotMapped)
{
    CSharedSegment small;
    ASSERT_EQ(small.Open("blk", 16), CSharedSegment::OPEN_CREATED);
    CSharedSegment big;
    // Mapping 4096 bytes over a block made for 16 would hand the caller a range that the block
    // does not hold, so the size is checked against the existing block.
    EXPECT_EQ(big.Open("blk", 4096), CSharedSegment::OPEN_FAILED);
    EXPECT_EQ(big.Data(), nullptr);
    // The refused open must leave the block as it was: a request for the right size still joins
    // it.
    CSharedSegment same;
    EXPECT_EQ(same.Open("blk", 16), CSharedSegment::OPEN_EXISTING);
}

TEST_F(NamedObjects, MutexOfAKilledOwnerIsTakenOver)
{
    CStepPipe toParent;
    CChildProcess child([&] {
        CNamedMutex m("lock");
        if (!m.IsOpen() || m.LockEx(INFINITE_WAIT) != CNamedMutex::LOCK_ACQUIRED)
            return 1;
        // Sent with the lock already held, so the parent's short wait below meets a locked mutex
        // and cannot win a race for it.
        toParent.Send('l');
        pause();
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'l');
    CNamedMutex m("lock");
    ASSERT_TRUE(m.IsOpen());
    EXPECT_EQ(m.LockEx(20), CNamedMutex::LOCK_TIMEOUT);  // held by the child
    EXPECT_EQ(child.Kill(), 128 + SIGKILL);
    // LOCK_ABANDONED still means that the caller now owns the mutex, and so the Unlock that
    // follows returns 1. It differs from LOCK_ACQUIRED by telling that the last owner died while
    // holding it, when the data it guards may be half changed.
    EXPECT_EQ(m.LockEx(5000), CNamedMutex::LOCK_ABANDONED);
    EXPECT_EQ(m.Unlock(), 1);
    // Made consistent: usable as before, also by another process.
    EXPECT_EQ(m.LockEx(5000), CNamedMutex::LOCK_ACQUIRED);
    EXPECT_EQ(m.Unlock(), 1);
    // A process that opens the mutex afresh gets a plain LOCK_ACQUIRED: the abandoned state was
    // reported once and did not stick to the name.
    CChildProcess other([] {
        CNamedMutex m2("lock");
        if (m2.LockEx(5000) != CNamedMutex::LOCK_ACQUIRED)
            return 1;
        return m2.Unlock() == 1 ? 0 : 2;
    });
    EXPECT_EQ(other.Wait(), 0);
}

TEST_F(NamedObjects, MutexIsRecursivePerThreadAndExcludesOtherProcesses)
{
    CNamedMutex m("lock");
    ASSERT_EQ(m.Lock(), 1);
    // The second Lock by the same thread must succeed at once and adds one to a count, so two
    // Unlocks are needed before anybody else gets in.
    ASSERT_EQ(m.Lock(), 1);
    // Tries the lock from a new process and gives the outcome as exit code: 10 when it timed out,
    // 20 when it was taken and freed, 1 when the Unlock failed. The unique_ptr lives to the end of
    // the calling expression, long enough for Wait().
    auto tryInChild = [] {
        return std::make_unique<CChildProcess>([] {
            CNamedMutex m2("lock");
            return m2.LockEx(20) == CNamedMutex::LOCK_TIMEOUT ? 10 : m2.Unlock() == 1 ? 20 : 1;
        });
    };
    EXPECT_EQ(tryInChild()->Wait(), 10);
    std::thread other([&] {  // another thread of ours neither takes nor frees it
        // An Unlock from a thread that does not own the mutex returns 0 and must not lower the
        // count. Had it counted, the next Unlock would already free the mutex and the child after
        // it would give 20 instead of 10.
        EXPECT_EQ(m.Unlock(), 0);
        EXPECT_EQ(m.LockEx(20), CNamedMutex::LOCK_TIMEOUT);
    });
    other.join();
    EXPECT_EQ(m.Unlock(), 1);
    EXPECT_EQ(tryInChild()->Wait(), 10);  // still held once
    EXPECT_EQ(m.Unlock(), 1);
    EXPECT_EQ(tryInChild()->Wait(), 20);
    EXPECT_EQ(m.Unlock(), 0);  // not held
}

TEST_F(NamedObjects, EventSetInOneProcessWakesAWaiterInTheOther)
{
    struct Case {
        bool manual;
        bool setAfterWait;  // what a second wait in the waiter sees
    };
    for (Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.manual ? "manual reset" : "auto reset");
        // Each round gets its own namespace, so Created() does not depend on the round before
        // having removed its event.
        UseFreshIpcNamespace(c.manual ? "manual" : "auto");
        CNamedEvent ev;
        ASSERT_TRUE(ev.Open("ev", c.manual, false));
        EXPECT_TRUE(ev.Created());
        CStepPipe toParent;
        CChildProcess child([&] {
            CNamedEvent e;
            // Asks for the opposite mode and for a set event on purpose. If an opener's wishes
            // counted, IsSet() would be true here and the child would end with 2.
            if (!e.Open("ev", !c.manual, true))  // the creator's mode and state hold
                return 1;
            if (e.Created() || e.IsSet() || e.IsManualReset() != c.manual)
                return 2;
            toParent.Send('w');
            if (e.WaitEx(10000) != CNamedEvent::WAIT_SIGNALED)
                return 3;
            // A wake-up uses up the signal of an auto reset event, while a manual reset event
            // stays set until somebody resets it.
            return e.IsSet() == c.setAfterWait ? 0 : 4;
        });
        ASSERT_EQ(toParent.Receive(), 'w');
        // Only makes the sleeping case likely. Should Set() come first, the event stays set and
        // the child's wait ends at once, so the result does not depend on the timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it sleep in the wait
        EXPECT_TRUE(ev.Set());
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(ev.IsSet(), c.setAfterWait);
    }
}

TEST_F(NamedObjects, EventWaitsTimeOutOnThePlatformClockAndCanBeInterrupted)
{
    CManualClock clock(1000);
    // From here the wait is measured on the manual clock: starting at 1000, a timeout of 100 must
    // leave it at 1100.
    SetClock(&clock);
    CNamedEvent ev;
    ASSERT_TRUE(ev.Open("ev", true, false));
    EXPECT_EQ(ev.WaitEx(100), CNamedEvent::WAIT_TIMEOUT);
    EXPECT_EQ(clock.Ticks(), 1100u);  // a timed-out wait lets manual time pass
    // The clock is a local object, so it is unhooked before the part that depends on real time,
    // where another thread ends the wait.
    SetClock(nullptr);

    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Ends the wait without setting the event, which is why IsSet() is still false afterwards.
        ev.Interrupt();
    });
    EXPECT_EQ(ev.WaitEx(INFINITE_WAIT), CNamedEvent::WAIT_INTERRUPTED);
    waker.join();
    EXPECT_FALSE(ev.IsSet());
    // An interrupt given before the wait is remembered once.
    ev.Interrupt();
    EXPECT_EQ(ev.WaitEx(INFINITE_WAIT), CNamedEvent::WAIT_INTERRUPTED);
    // The remembered interrupt was used up by the wait before, so this one finds neither an
    // interrupt nor a signal.
    EXPECT_EQ(ev.WaitEx(0), CNamedEvent::WAIT_TIMEOUT);
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    // The event was opened as manual reset, so the successful wait above left it set and only
    // Reset() clears it.
    ev.Reset();
    EXPECT_FALSE(ev.Wait(0));
}

TEST_F(NamedObjects, WaiterKilledInsideAWaitLeavesTheEventWorking)
{
    CNamedEvent ev;
    ASSERT_TRUE(ev.Open("ev", false, false));
    CStepPipe toParent;
    CChildProcess child([&] {
        CNamedEvent e;
        if (!e.Open("ev", false, false))
            return 1;
        toParent.Send('w');
        e.WaitEx(INFINITE_WAIT);
        // Reached only if the endless wait returned by itself; the parent expects the exit code of
        // a kill instead.
        return 2;
    });
    ASSERT_EQ(toParent.Receive(), 'w');
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(child.Kill(), 128 + SIGKILL);
    ev.Set();
    // The signal must go to a living waiter. A dead one that was still counted could swallow it,
    // and this wait would then fail.
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(0));  // auto reset
    // Closed by hand because the object is still in scope. The event lives in a block named
    // "event." plus its own name, and the last user must remove that too.
    ev.Close();
    EXPECT_FALSE(BlockExists("event.ev"));
}

}  // namespace

namespace {

// A scratch home and runtime folder for one test; the old environment comes
// back at the end.
class RuntimeFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : {"XDG_RUNTIME_DIR", "HOME"}) {
            const char* old = std::getenv(v);
            // An unset variable is kept as nullopt, apart from one set to an empty text, so that
            // TearDown can unset it again instead of setting it to "".
            m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char tmpl[] = "/tmp/vorlane-runtime-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strRoot = tmpl;
        m_strHome = m_strRoot + "/home";
        ASSERT_EQ(mkdir(m_strHome.c_str(), 0700), 0);
        setenv("HOME", m_strHome.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        UseFreshIpcNamespace(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // The removal after this first gives the owner full rights on the tree, since rm could not
        // empty a folder that a test had closed to its owner.
        unsetenv("VORLANE_IPC_NAMESPACE");
        (void)!system(("chmod -R u+rwx '" + m_strRoot + "' 2>/dev/null; rm -rf '" + m_strRoot + "'").c_str());
    }
    // A folder under the scratch root with `mode`.
    std::string Folder(const std::string& name, mode_t mode)
    {
        std::string path = m_strRoot + "/" + name;
        // mkdir cuts its mode by the umask, so 0777 under 022 would become 0755; the chmod below
        // sets the exact mode. EXPECT is used because ASSERT cannot return from a function with a
        // result.
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    std::string m_strRoot, m_strHome;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace

TEST_F(RuntimeFolders, ThePrivateRuntimeFolderOrAPrivateFolderUnderTheHome)
{
    const std::string fallback = m_strHome + "/.vorlane-runtime";
    struct Row {
        const char* name;
        std::function<void()> arrange;  // sets XDG_RUNTIME_DIR, spoils folders
        std::string expected;           // "" for none at all
        bool needsRoot;
    };
    const std::string xdg = Folder("xdg", 0700);
    const std::string open = Folder("open", 0777);
    const std::string theirs = Folder("theirs", 0700);
    const std::string target = Folder("target", 0700);
    // Without root the folder stays ours, and the row that needs a foreign owner is skipped below.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    }
    const Row rows[] = {
        {"private XDG_RUNTIME_DIR", [&] { setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1); }, xdg + "/vorlane", false},
        {"no XDG_RUNTIME_DIR", [] {}, fallback, false},
        {"relative XDG_RUNTIME_DIR", [] { setenv("XDG_RUNTIME_DIR", "run", 1); }, fallback, false},
        {"XDG_RUNTIME_DIR others may write to", [&] { setenv("XDG_RUNTIME_DIR", open.c_str(), 1); }, fallback,
         false},
        {"XDG_RUNTIME_DIR of another user", [&] { setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1); }, fallback, true},
        {"fallback others may write to", [&] { (void)!chmod(fallback.c_str(), 0777); }, "", false},
        {"fallback a symbolic link", [&] { (void)!rmdir(fallback.c_str()), (void)!symlink(target.c_str(), fallback.c_str()); }, "", false},
        {"fallback of another user", [&] { (void)!chown(fallback.c_str(), 65534, 65534); }, "", true},
        {"home everybody may write to", [&] { setenv("HOME", open.c_str(), 1); }, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && geteuid() != 0)
            continue;  // only root can hand a folder to someone else
        // Each row starts from the same state: no XDG_RUNTIME_DIR, the scratch home, and a new
        // private fallback folder. arrange() then changes just what its row is about, so the order
        // of the rows does not matter.
        unsetenv("XDG_RUNTIME_DIR");
        setenv("HOME", m_strHome.c_str(), 1);
        (void)!system(("rm -rf '" + fallback + "'").c_str());
        ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
        row.arrange();
        EXPECT_EQ(UserRuntimeDir(), row.expected);
        if (row.expected.empty()) {
            CSharedSegment seg;
            EXPECT_EQ(seg.Open("blk", 16), CSharedSegment::OPEN_FAILED);
            EXPECT_EQ(seg.LastError(), EACCES);
            CSingleInstance inst("guard");
            EXPECT_FALSE(inst.Create());
            // Create() failed for want of a folder, which must not look like another running
            // instance; callers would otherwise report the wrong cause.
            EXPECT_FALSE(inst.AnotherInstanceRunning());
            EXPECT_NE(inst.Error().find("no private runtime folder"), std::string::npos) << inst.Error();
        } else {
            struct stat st;
            // lstat does not follow links, so a symbolic link to a folder would fail the check for
            // a directory.
            ASSERT_EQ(lstat(row.expected.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
    }
}

TEST_F(RuntimeFolders, TwoRuntimeFoldersAreTwoWorlds)
{
    const std::string a = Folder("a", 0700), b = Folder("b", 0700);
    setenv("XDG_RUNTIME_DIR", a.c_str(), 1);
    CSharedSegment inA;
    ASSERT_EQ(inA.Open("blk", 16), CSharedSegment::OPEN_CREATED);
    // Eight bytes: the seven letters and the terminator that the later string comparison needs.
    std::memcpy(inA.Data(), "world a", 8);
    CNamedMutex lockA("lock");
    ASSERT_TRUE(lockA.IsOpen());
    ASSERT_EQ(lockA.Lock(0), 1);
    CSingleInstance instA("guard");
    ASSERT_TRUE(instA.Create()) << instA.Error();
    EXPECT_EQ(CSharedSegment::BlockPath("blk").rfind(a + "/vorlane/", 0), 0u) << "the block lives in the folder";

    // Only the objects opened from here on go to the second folder; those of the first stay open,
    // so a clash between the two would show.
    setenv("XDG_RUNTIME_DIR", b.c_str(), 1);
    CSharedSegment inB;
    ASSERT_EQ(inB.Open("blk", 16), CSharedSegment::OPEN_CREATED) << "not the other world's block";
    EXPECT_EQ(static_cast<const char*>(inB.Data())[0], '\0');
    CNamedMutex lockB("lock");
    ASSERT_TRUE(lockB.IsOpen());
    // The mutex is recursive per thread. On this thread the lock would succeed even if both names
    // meant one mutex, so another thread has to try it.
    std::thread other([&] { EXPECT_EQ(lockB.Lock(0), 1) << "not the other world's lock"; lockB.Unlock(); });
    other.join();
    CSingleInstance instB("guard");
    EXPECT_TRUE(instB.Create()) << "one instance per world: " << instB.Error();

    // Each world cleans up its own.
    inB.Close();
    EXPECT_FALSE(FileExists(CSharedSegment::BlockPath("blk")));
    // BlockPath follows the current environment, so switching back is what makes the next check
    // look at the first world's file.
    setenv("XDG_RUNTIME_DIR", a.c_str(), 1);
    EXPECT_TRUE(FileExists(CSharedSegment::BlockPath("blk")));
    EXPECT_STREQ(static_cast<const char*>(inA.Data()), "world a");
    lockA.Unlock();
}
