// UUCP lock files shared with other serial programs, with the real driver on
// pseudo-terminals.
#include "ChildProcess.h"
#include "TransportTestSupport.h"

#include "platform/Format.h"
#include "platform/Profile.h"
#include "transport/ComPort.h"
#include "transport/UucpLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Empty until the environment's SetUp runs, so lock paths may be built from it only inside
// fixtures and tests, not in static initialisers.
std::string g_strLockDir;

// Every driver test of this binary locks in a private folder, never in the
// machine's /var/lock.
class CLockDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/vorlane-locks-XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp failed");
        g_strLockDir = dir;
        // The environment belongs to the whole process, so this one call covers every open in the
        // binary until a test changes the variable.
        setenv("VORLANE_LOCK_DIR", dir, 1);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed clean-up from throwing after the tests have run.
        std::error_code ignored;
        std::filesystem::remove_all(g_strLockDir, ignored);
    }
};

::testing::Environment* const g_pLockEnvironment =
    ::testing::AddGlobalTestEnvironment(new CLockDirEnvironment);

// Replaces the whole content of the file. A failed ASSERT returns only from this helper; the
// calling test carries on, which is also why the function has to return void.
void WriteFile(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Pid right-aligned in ten columns plus a newline, eleven bytes in all: pid 4242 gives six spaces,
// "4242" and the newline.
std::string HdbLock(int pid) { return Format("%10d\n", pid); }

// Four raw bytes in host order. The length is passed explicitly because small pids contain zero
// bytes: 4242 is 92 10 00 00 on a little-endian machine.
std::string BinaryLock(int pid)
{
    int32_t value = pid;
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A pid that no process has: a child that has already been reaped.
int UnusedPid()
{
    // Waiting comes first because a child that has ended but was not reaped still occupies its
    // pid. The system may hand the number out again later, so it is good for immediate use only.
    CChildProcess child([] { return 0; });
    child.Wait();
    return static_cast<int>(child.Pid());
}

// Each test gets its own pseudo-terminal as COM1 and starts without a lock file for it. Ports
// opened through Open() are closed by the fixture, refused ones included.
class UucpLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pty.PointComAt(0);
        // The lock carries the last path component of the device: /dev/pts/5 gives "LCK..5".
        m_strLock = g_strLockDir + "/LCK.." + m_pty.SlavePath().substr(m_pty.SlavePath().rfind('/') + 1);
        // Pseudo-terminal numbers are reused, so a file of the same name could remain from an
        // earlier test.
        unlink(m_strLock.c_str());
    }
    void TearDown() override
    {
        // A test that closes the port itself must set m_pPort to null, or the port would be closed
        // a second time here.
        if (m_pPort)
            m_pPort->ops.Close(m_pPort);
        unlink(m_strLock.c_str());
        // Catches a port that a test opened outside Open() and forgot to close.
        EXPECT_EQ(FirstOpenPort(), nullptr);
    }
    CommPort* Open()
    {
        // Closing the previous port first lets a test call Open() repeatedly in a loop. A failed
        // open also returns a port, with the reason in nStatus, so it needs closing too.
        if (m_pPort)
            m_pPort->ops.Close(m_pPort);
        m_pPort = OpenComPort(0, 19200, 'N', 8, 1);
        return m_pPort;
    }
    // Another serial program: a live process that owns nothing of ours.
    int StartOtherProgram()
    {
        // The child sleeps in pause(), which keeps its pid alive until the test kills it.
        m_pOther = std::make_unique<CChildProcess>([] {
            pause();
            return 0;
        });
        return static_cast<int>(m_pOther->Pid());
    }
    bool LockExists() const { return access(m_strLock.c_str(), F_OK) == 0; }

    CPty m_pty;
    std::string m_strLock;
    CommPort* m_pPort = nullptr;
    std::unique_ptr<CChildProcess> m_pOther;  // killed with the test
};

TEST_F(UucpLockTest, OurOpenWritesAnHdbLockAndCloseRemovesIt)
{
    CommPort* p = Open();
    ASSERT_EQ(p->nStatus, 0) << CommStatusText(p->nStatus);
    EXPECT_EQ(FileText(m_strLock), HdbLock(static_cast<int>(getpid())));
    struct stat st;
    ASSERT_EQ(stat(m_strLock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // other programs must be able to read it
    // No temporary file is left behind.
    int entries = 0;
    // rfind with position 0 tests for a prefix, and the comparison adds 1 for a match and 0
    // otherwise.
    for (const auto& e : std::filesystem::directory_iterator(g_strLockDir))
        entries += e.path().filename().string().rfind("LTMP.", 0) == 0;
    EXPECT_EQ(entries, 0);

    EXPECT_EQ(p->ops.Close(p), 0);
    m_pPort = nullptr;
    EXPECT_FALSE(LockExists());
}

TEST_F(UucpLockTest, LiveOwnerOfAnotherProgramsLockMakesThePortInUse)
{
    const int owner = StartOtherProgram();
    struct Case { const char* name; std::string content; } cases[] = {
        {"HDB text", HdbLock(owner)},
        {"binary pid", BinaryLock(owner)},
        {"text without padding", Format("%d\n", owner)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_strLock, c.content);
        CommPort* p = Open();
        EXPECT_EQ(p->nStatus, COMM_IN_USE);
        EXPECT_EQ(p->nOwnerPid, owner);
        // A refused open yields a port without driver data, so the write below is answered with
        // COMM_NOT_SUPPORTED and never reaches the line.
        EXPECT_EQ(p->pDriverData, nullptr);
        EXPECT_EQ(WriteString(p, "*IDN?\r", -1), COMM_NOT_SUPPORTED);
        // The other program's lock stays as it wrote it.
        EXPECT_EQ(FileText(m_strLock), c.content);
    }
    // Its owner gone, the lock is stale and the port opens.
    m_pOther->Kill();
    // The file still holds the third case's text and was written moments ago, so the dead pid
    // alone must make it stale, whatever its age.
    EXPECT_EQ(Open()->nStatus, 0);
    EXPECT_EQ(FileText(m_strLock), HdbLock(static_cast<int>(getpid())));
}

TEST_F(UucpLockTest, StaleLocksAreRemovedAndReplaced)
{
    const int dead = UnusedPid();
    struct Case { const char* name; std::string content; } cases[] = {
        {"HDB text, dead owner", HdbLock(dead)},
        {"binary, dead owner", BinaryLock(dead)},
        {"garbled and old", "not a pid\n"},
        {"empty and old", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_strLock, c.content);
        // Puts access and modification time an hour back. The garbled and empty cases depend on
        // it, since a fresh lock without a pid counts as held.
        struct timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimes(m_strLock.c_str(), old), 0);
        CommPort* p = Open();
        ASSERT_EQ(p->nStatus, 0) << CommStatusText(p->nStatus);
        EXPECT_EQ(FileText(m_strLock), HdbLock(static_cast<int>(getpid())));
        p->ops.Close(p);
        m_pPort = nullptr;
        EXPECT_FALSE(LockExists());
    }
}

// Another program may have created its lock and not yet written its pid.
TEST_F(UucpLockTest, FreshLockWithoutPidIsRespected)
{
    // The file's time is now and there is no pid to check, so the port is refused with owner 0.
    WriteFile(m_strLock, "");
    CommPort* p = Open();
    EXPECT_EQ(p->nStatus, COMM_IN_USE);
    EXPECT_EQ(p->nOwnerPid, 0);
    EXPECT_TRUE(LockExists());
}

TEST_F(UucpLockTest, LockIsNamedAfterTheNodeALinkPointsAt)
{
    std::string link = g_strLockDir + "/by-id-adapter";
    ASSERT_EQ(symlink(m_pty.SlavePath().c_str(), link.c_str()), 0);
    // Replaces the entry that SetUp wrote; the next test's SetUp points COM1 at a terminal again.
    Profile().WriteString("Settings", "COM1 Device", link);
    CommPort* p = Open();
    EXPECT_EQ(p->nStatus, 0);
    EXPECT_TRUE(LockExists());
    // LockExists() looked for the terminal's name; this makes sure no second lock appeared under
    // the link's name.
    EXPECT_EQ(access((g_strLockDir + "/LCK..by-id-adapter").c_str(), F_OK), -1);
    p->ops.Close(p);
    m_pPort = nullptr;
    unlink(link.c_str());
}

TEST_F(UucpLockTest, WithoutAWritableLockFolderThePortStillOpensExclusively)
{
    std::string missing = g_strLockDir + "/no-such-folder";
    setenv("VORLANE_LOCK_DIR", missing.c_str(), 1);
    CommPort* p = Open();
    EXPECT_EQ(p->nStatus, 0) << CommStatusText(p->nStatus);
    // An flock belongs to the open file description, so a second open conflicts even within the
    // same process.
    CommPort* second = OpenComPort(0, 19200, 'N', 8, 1);  // the flock still refuses
    EXPECT_EQ(second->nStatus, COMM_IN_USE);
    second->ops.Close(second);
    // Later tests need the real folder again. Only EXPECTs stand above, so a failure there cannot
    // skip this line.
    setenv("VORLANE_LOCK_DIR", g_strLockDir.c_str(), 1);
}

TEST(UucpLockFile, ReleaseLeavesALockThatNamesAnotherProcess)
{
    // Pid 1 plays the foreign owner here. Release has to compare the pid in the file before
    // removing it, and reading a missing file gives -1.
    std::string lock = g_strLockDir + "/LCK..release-test";
    WriteFile(lock, HdbLock(1));
    ReleaseUucpLock(lock);
    EXPECT_EQ(ReadUucpLockPid(lock), 1);
    unlink(lock.c_str());
    EXPECT_EQ(ReadUucpLockPid(lock), -1);
}

}  // namespace
