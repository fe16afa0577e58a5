// The Win32 side of the platform layer under Wine: the registry profile,
// resources compiled by windres, named objects shared by two processes, and
// the COM driver's refusals.
#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/Display.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "platform/WinApi.h"
#include "platform/ipc/NamedEvent.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSegment.h"
#include "platform/ipc/SingleInstance.h"
#include "transport/ComPort.h"

#include <atomic>
#include <cstdlib>
#include <sddl.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// This test binary again, running one of the WinChild cases; its exit code.
class CChild {
public:
    explicit CChild(const std::string& test)
    {
        std::wstring exe = Widen(ExecutablePath());
        // The quotes keep a path with spaces together as one argument. The child cases are named
        // DISABLED_ so that a normal run skips them, which is why the child needs the extra flag.
        // The filter picks one case, and the exit code is 0 if it passed.
        std::wstring cmd = L"\"" + exe + L"\" --gtest_also_run_disabled_tests --gtest_filter=WinChild.DISABLED_" +
                           Widen(test);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        // CreateProcessW may write to the command line, so it gets the string's own buffer. The
        // null environment means that the child inherits this process's variables, among them the
        // namespace set below. Handles are not inherited; parent and child meet by name alone.
        m_bStarted = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi);
    }
    ~CChild()
    {
        if (m_bStarted) {
            // Ends a child that still runs, for instance when an ASSERT left the test early. For
            // one that has ended already the call just fails.
            TerminateProcess(m_pi.hProcess, 99);
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
        }
    }
    bool Started() const { return m_bStarted; }
    // The exit code, or -1 when it did not end within `ms` real milliseconds.
    int Wait(DWORD ms = 20000)
    {
        // A wait of 0 only asks whether the child has ended. The exit code is read after the
        // process is signalled, as a running one would report STILL_ACTIVE.
        if (!m_bStarted || WaitForSingleObject(m_pi.hProcess, ms) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_pi.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION m_pi = {};
    bool m_bStarted = false;
};

// Parent and children meet in a namespace of this run alone.
class WinNamedObjects : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the variable is in place before an object
    // is opened or a child started. The process id keeps parallel runs apart.
    static void SetUpTestSuite()
    {
        std::string ns = "wintest" + std::to_string(GetCurrentProcessId());
        _putenv_s("VORLANE_IPC_NAMESPACE", ns.c_str());
    }
};

// Must build the same path as CProfile does, or the direct registry reads and the clean-up below
// would miss the key.
std::string KeyOf(const std::string& app) { return "Software\\Tarvell\\" + app; }

}  // namespace

TEST(WinProfile, IntegersAreDwordValuesAndTextsStringsUnderTheApplicationsKey)
{
    // The process id gives this run a key of its own, so the first read finds nothing and returns
    // its default.
    const std::string app = "VorlaneTest" + std::to_string(GetCurrentProcessId());
    CProfile profile("Tarvell", app);
    EXPECT_EQ(profile.GetInt("Settings", "DemoMode", 7), 7) << "missing: the default";
    ASSERT_TRUE(profile.WriteInt("Settings", "DemoMode", 1));
    ASSERT_TRUE(profile.WriteInt("Settings", "Serial Port", -2));
    ASSERT_TRUE(profile.WriteString("Settings", "COM1 Device", "\\\\.\\COM9"));

    DWORD type = 0, value = 0, size = sizeof value;
    std::wstring key = Widen(KeyOf(app) + "\\Settings");
    // Reads past CProfile to see what is really stored. RRF_RT_ANY accepts every type, so the
    // check of `type` below has something to prove.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"DemoMode", RRF_RT_ANY, &type, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(profile.GetInt("Settings", "DemoMode", 0), 1);
    // As a DWORD, -2 is 0xFFFFFFFE; read without the sign it would come back as 4294967294.
    EXPECT_EQ(profile.GetInt("Settings", "Serial Port", 0), -2) << "32-bit values keep their sign";
    EXPECT_EQ(profile.GetString("Settings", "COM1 Device", ""), "\\\\.\\COM9");
    EXPECT_EQ(profile.GetString("Settings", "DemoMode", ""), "1");
    // A number someone wrote as text still reads as one.
    ASSERT_TRUE(profile.WriteString("Settings", "KOLV", "0"));
    // The default of 5 differs from the stored 0, so a failed conversion would show.
    EXPECT_EQ(profile.GetInt("Settings", "KOLV", 5), 0);
    ASSERT_TRUE(profile.WriteString("Settings", "VUSK", "many"));
    EXPECT_EQ(profile.GetInt("Settings", "VUSK", 5), 5) << "garbage reads as the default";

    // A second object on the same key sees what the first wrote.
    CProfile again("Tarvell", app);
    EXPECT_EQ(again.GetInt("Settings", "DemoMode", 0), 1);
    // Cleans up, and also removes the key behind the back of `again`, whose next read must give
    // the default and not a remembered 1.
    RegDeleteTreeW(HKEY_CURRENT_USER, Widen(KeyOf(app)).c_str());
    EXPECT_EQ(again.GetInt("Settings", "DemoMode", 3), 3);
}

TEST(WinResources, EmbeddedFilesAreTheProgramsOwnWin32ResourcesWithANulAfterThem)
{
    const char* text = "hello resources\n";
    const CResource* r = FindResource("TEST", "HELLO");
    ASSERT_NE(r, nullptr);
    // The size leaves out the NUL, which sits one byte past the end.
    ASSERT_EQ(r->size, std::strlen(text));
    EXPECT_EQ(std::memcmp(r->data, text, r->size), 0);
    EXPECT_EQ(r->data[r->size], 0) << "texts read safely as C strings";
    EXPECT_EQ(FindResource("TEST", "HELLO"), r) << "looked up once, kept";
    EXPECT_NE(FindResource("KOLV", "FLASH"), nullptr);
    EXPECT_EQ(FindResource("KOLV", "NONE"), nullptr);
    EXPECT_EQ(FindResource("TEST", "hello_x"), nullptr);
    // The system itself finds them: windres put them there, not a table of ours.
    EXPECT_NE(FindResourceA(nullptr, "HELLO", "TEST"), nullptr);
}

// Windows programs start in a window unless there is nowhere to show one:
// under Wine that is the host's display. (On Windows itself the window
// station decides, which Wine cannot show.)
TEST(WinDisplay, UnderWineTheHostsDisplayDecides)
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedDisplay = display ? display : "";
    const std::string savedWayland = wayland ? wayland : "";
    _putenv("WAYLAND_DISPLAY=");
    _putenv("DISPLAY=:97");
    EXPECT_TRUE(DisplayAvailable());
    _putenv("DISPLAY=");
    EXPECT_FALSE(DisplayAvailable());
    _putenv("WAYLAND_DISPLAY=wayland-0");
    EXPECT_TRUE(DisplayAvailable());
    _putenv(("DISPLAY=" + savedDisplay).c_str());
    _putenv(("WAYLAND_DISPLAY=" + savedWayland).c_str());
}

TEST(WinCriticalSection, TakenAgainByItsOwnerAndHeldOffFromOthersUntilTheLastUnlock)
{
    CCriticalSection cs;
    cs.Lock();
    cs.Lock();  // recursive: its owner takes it again
    std::atomic<bool> entered{false};
    std::thread other([&] {
        CSingleLock hold(cs);
        entered = true;
    });
    // Time enough for the other thread to start and reach the lock, so that `entered` staying
    // false means it was held off.
    Sleep(50);
    EXPECT_FALSE(entered) << "another thread got in while the section was held";
    cs.Unlock();
    Sleep(50);
    EXPECT_FALSE(entered) << "one Unlock of two let another thread in";
    cs.Unlock();
    // Returns only after the thread has got in and let go, so the flag is final and the section is
    // free before it is destroyed.
    other.join();
    EXPECT_TRUE(entered);
}

TEST(WinClock, SpeedUpRunsTheTickCounterFaster)
{
    CSystemClock fast(20);
    uint32_t t0 = fast.Ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint32_t elapsed = fast.Ticks() - t0;
    // 100 ms at twenty times speed are 2000 ticks; 1900 leaves some slack for coarse timing. The
    // upper bound equals a full real second, for a machine that is slow to wake the thread.
    EXPECT_GE(elapsed, 1900u);
    EXPECT_LT(elapsed, 20000u);
    const CLocalTime now = GetLocalTime();
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    // The two times are read one after the other, so only fields that hardly ever change in
    // between are compared.
    EXPECT_EQ(now.year, st.wYear);
    EXPECT_EQ(now.month, st.wMonth);
}

TEST_F(WinNamedObjects, SegmentIsSharedAndExistedAlreadyIsToldRight)
{
    CSharedSegment seg;
    // The callback fills a newly created segment, so the child must find "parent" there when it
    // opens the same name.
    ASSERT_EQ(seg.Open("seg", 64, [](void* p) { std::strcpy(static_cast<char*>(p), "parent"); }),
              CSharedSegment::OPEN_CREATED);
    EXPECT_TRUE(seg.Created());
    CChild child("OpensTheSegment");
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_STREQ(static_cast<char*>(seg.Data()), "child");
    // The child has ended, so this closes the last handle and the system drops the segment. The
    // next Open creates a new one, whose memory starts zeroed.
    seg.Close();
    // Nothing is left behind under the name once the last user is gone.
    ASSERT_EQ(seg.Open("seg", 64), CSharedSegment::OPEN_CREATED);
    EXPECT_EQ(static_cast<char*>(seg.Data())[0], '\0');
}

TEST_F(WinNamedObjects, MutexOfADeadOwnerIsTakenOverAsAbandoned)
{
    // Open first: the system would remove a mutex nobody has open any more.
    CNamedMutex mutex("mtx");
    ASSERT_TRUE(mutex.IsOpen());
    CChild child("DiesHoldingTheMutex");
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    // The child ended without unlocking. The lock is still granted, but the result says that the
    // last owner died holding it.
    EXPECT_EQ(mutex.LockEx(2000), CNamedMutex::LOCK_ABANDONED);
    EXPECT_EQ(mutex.Lock(0), 1) << "recursive for its owner";
    // LockEx and Lock each took the mutex once, so two Unlocks succeed and the third returns 0.
    EXPECT_EQ(mutex.Unlock(), 1);
    EXPECT_EQ(mutex.Unlock(), 1);
    EXPECT_EQ(mutex.Unlock(), 0) << "an unlock without a lock does nothing";
    // The abandoned state is reported just once; after a proper unlock the mutex is taken
    // normally.
    EXPECT_EQ(mutex.LockEx(0), CNamedMutex::LOCK_ACQUIRED);
    mutex.Unlock();
}

TEST_F(WinNamedObjects, EventSetInOneProcessEndsTheWaitOfAnother)
{
    CNamedEvent event;
    ASSERT_TRUE(event.Open("evt", false, false));
    EXPECT_FALSE(event.IsManualReset());
    CChild child("WaitsForTheEvent");
    ASSERT_TRUE(child.Started());
    // Gives the child time to start and reach its wait. Only then does the -1 from Wait(0) show
    // that it is being held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(child.Wait(0), -1) << "still waiting";
    ASSERT_TRUE(event.Set());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(event.IsSet()) << "the child's wait consumed the auto-reset event";
    EXPECT_EQ(event.WaitEx(50), CNamedEvent::WAIT_TIMEOUT);
    // Nobody is waiting yet, so the interrupt must be remembered: the next wait ends with it
    // instead of running into its timeout.
    event.Interrupt();
    EXPECT_EQ(event.WaitEx(5000), CNamedEvent::WAIT_INTERRUPTED);
}

TEST_F(WinNamedObjects, SecondStartIsRefusedAndItsMessageReachesTheInstance)
{
    CSingleInstance instance("inst");
    ASSERT_TRUE(instance.Create()) << instance.Error();
    // Marks the instance as up, which is what the child's Query expects to read as STATE_UP.
    instance.SetUp(true);
    unsigned long gotW = 0;
    long gotL = 0;
    instance.SetHandler([&](unsigned long w, long l) {
        gotW = w;
        gotL = l;
    });
    CChild child("PostsToTheInstance");
    ASSERT_TRUE(child.Started());
    // This only reports that a message has come; the handler is called from Dispatch, so gotW and
    // gotL are checked after that.
    EXPECT_EQ(instance.WaitForMessages(20000), 1);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(instance.Dispatch(), 1);
    EXPECT_EQ(gotW, 7u);
    // A negative value shows that the sign survives the way between processes.
    EXPECT_EQ(gotL, -3);
    instance.Close();
    EXPECT_FALSE(CSingleInstance::IsHeld("inst"));
    EXPECT_EQ(CSingleInstance::Query("inst", 50), CSingleInstance::STATE_NONE);
    EXPECT_FALSE(CSingleInstance::Post("inst", 1, 0)) << "nobody there to take it";
}

TEST(WinComPort, PortsThatAreNoSerialLineAreRefusedWithTheirStatus)
{
    CommPort* bad = OpenComPort(256, 19200, 'N', 8, 1);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->nStatus, COMM_INVALID_PORT);
    bad->ops.Close(bad);
    // The test set-up maps COM6 to /dev/null: there, but no serial line.
    CommPort* null = OpenComPort(5, 19200, 'N', 8, 1);
    ASSERT_NE(null, nullptr);
    EXPECT_NE(null->nStatus, COMM_SUCCESS);
    null->ops.Close(null);
    EXPECT_EQ(ComDevicePath(0), "\\\\.\\COM1");
    EXPECT_EQ(ComDevicePath(6), "\\\\.\\COM7") << "a USB adapter's COM7 and above are ports too";
    EXPECT_EQ(ComDevicePath(255), "\\\\.\\COM256");
    EXPECT_EQ(ComDevicePath(256), "");
}

TEST(WinPrivateFile, APasswordFileIsReadOnlyWhenItsAccessListAdmitsNoOtherUser)
{
    wchar_t dir[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, dir), 0u);
    const std::string base = Narrow(dir) + "vorlane-private-" + std::to_string(GetCurrentProcessId());
    // (Wine keeps no access list of its own: it derives one from the file's
    // Unix mode, so a list that admits one group to write reads back as
    // private there; such rows need a real Windows.)
    struct Row {
        const char* name;
        const wchar_t* sddl;  // the file's access list; null: none at all
        PrivateFileResult want;
    } rows[] = {
        {"mine", L"D:P(A;;FA;;;OW)", PRIVATE_FILE_READ},
        {"everyone-reads", L"D:P(A;;FA;;;OW)(A;;FR;;;WD)", PRIVATE_FILE_SHARED},
        {"no-list", nullptr, PRIVATE_FILE_SHARED},
    };
    // In the access lists, P shuts out inherited entries, FA is full access, FR is read access, OW
    // stands for the owner and WD for everyone. The second row thus differs from the first only by
    // letting everyone read.
    for (const Row& r : rows) {
        const std::string path = base + "-" + r.name + ".txt";
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (r.sddl)
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(r.sddl, SDDL_REVISION_1, &sd, nullptr));
        else {
            // Allocated with LocalAlloc because the conversion in the other branch does the same,
            // so one LocalFree serves both.
            sd = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
            InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION);
            SetSecurityDescriptorDacl(sd, TRUE, nullptr, FALSE);  // a null list admits everyone
        }
        SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
        // The access list counts only when a file is created; an existing one would keep its old
        // list. Hence the process id in the name and the delete at the end of each round.
        HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        LocalFree(sd);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << r.name;
        DWORD n = 0;
        // 12 bytes: 6 for "Secret", 2 for the line end and 4 for "rest", without the NUL.
        WriteFile(h, "Secret\r\nrest", 12, &n, nullptr);
        CloseHandle(h);
        std::string data, detail;
        EXPECT_EQ(ReadPrivateFile(path, 4096, data, detail), r.want) << r.name << ": " << detail;
        if (r.want == PRIVATE_FILE_READ)
            EXPECT_EQ(data, "Secret\r\nrest");
        else
            EXPECT_NE(detail.find("icacls"), std::string::npos) << detail;
        DeleteFileW(Widen(path).c_str());
    }
    std::string data, detail;
    // A missing file has a result of its own, apart from one that is refused for its access list.
    EXPECT_EQ(ReadPrivateFile(base + "-missing.txt", 4096, data, detail), PRIVATE_FILE_UNOPENED);
    EXPECT_FALSE(detail.empty());
}

// A private folder below one that others may change: refused, naming the
// folder above; below one of our own: fine.
TEST(WinPrivateFolder, AFolderAboveThatOthersMayChangeRefusesIt)
{
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::string base = Narrow(temp) + "vorlane-folders-" + std::to_string(GetCurrentProcessId());
    struct Row {
        const char* name;
        const wchar_t* sddl;  // the folder above's access list
        const char* reason;   // "" when the folder below is private
    } rows[] = {
        {"ours", L"D:P(A;OICI;FA;;;OW)", ""},
        {"everyone may change", L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;WD)", " may be written by other users"},
    };
    for (const Row& r : rows) {
        const std::string above = base + "-" + r.name;
        const std::string below = above + "\\Tarvell\\VorlaneFyx";
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(r.sddl, SDDL_REVISION_1, &sd, nullptr));
        SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
        ASSERT_TRUE(CreateDirectoryW(Widen(above).c_str(), &sa)) << r.name;
        // Set again: Wine takes a new folder's list from the umask alone.
        ASSERT_TRUE(SetFileSecurityW(Widen(above).c_str(), DACL_SECURITY_INFORMATION, sd)) << r.name;
        LocalFree(sd);
        EXPECT_EQ(ParentFoldersProblem(below), *r.reason ? above + r.reason : std::string()) << "still to be made";
        MakePrivateDirs(below);
        EXPECT_EQ(PrivateFolderProblem(below), *r.reason ? above + r.reason : std::string()) << r.name;
        RemoveDirectoryW(Widen(below).c_str());
        RemoveDirectoryW(Widen(above + "\\Tarvell").c_str());
        RemoveDirectoryW(Widen(above).c_str());
    }
}

// ---- children ----------------------------------------------------------

TEST(WinChild, DISABLED_OpensTheSegment)
{
    CSharedSegment seg;
    ASSERT_EQ(seg.Open("seg", 64), CSharedSegment::OPEN_EXISTING);
    EXPECT_FALSE(seg.Created());
    EXPECT_STREQ(static_cast<char*>(seg.Data()), "parent");
    // The parent reads this after the child has ended; the segment lives on because the parent
    // still has it open.
    std::strcpy(static_cast<char*>(seg.Data()), "child");
}

TEST(WinChild, DISABLED_DiesHoldingTheMutex)
{
    CNamedMutex mutex("mtx");
    ASSERT_TRUE(mutex.IsOpen());
    // The parent has the mutex open but not locked, so the child gets it as an ordinary lock.
    ASSERT_EQ(mutex.LockEx(1000), CNamedMutex::LOCK_ACQUIRED);
    // ExitProcess runs no destructors of local objects, so `mutex` is not released on the way out.
    // The code 0 is what the parent expects; a failed ASSERT above returns from the test first and
    // ends in a nonzero code.
    ExitProcess(0);  // still holding it
}

TEST(WinChild, DISABLED_WaitsForTheEvent)
{
    CNamedEvent event;
    // Asks for manual reset on purpose, unlike the parent, to show that the existing event's mode
    // wins.
    ASSERT_TRUE(event.Open("evt", true, false));
    EXPECT_FALSE(event.Created());
    EXPECT_FALSE(event.IsManualReset()) << "an opener gets the creator's mode";
    // Shorter than the parent's 20 seconds, so an event that never comes shows up as a failed
    // child, not as one that did not end.
    EXPECT_TRUE(event.Wait(15000));
}

TEST(WinChild, DISABLED_PostsToTheInstance)
{
    CSingleInstance second("inst");
    EXPECT_FALSE(second.Create());
    // Tells a refusal because of a running instance from a Create that failed for another reason.
    EXPECT_TRUE(second.AnotherInstanceRunning());
    EXPECT_TRUE(CSingleInstance::IsHeld("inst"));
    EXPECT_EQ(CSingleInstance::Query("inst", 2000), CSingleInstance::STATE_UP);
    // The parent checks for exactly these two numbers.
    EXPECT_TRUE(CSingleInstance::Post("inst", 7, -3));
}

// A program that never logs (--help, a refused start) makes no log folder:
// the folder is made when the log first opens.
TEST(WinLogFile, TheLogFolderIsMadeWhenTheLogFirstOpens)
{
    const std::string app = "VorlaneLogTest" + std::to_string(GetCurrentProcessId());
    CLogFile log;
    log.SetApplication(app);
    const std::string fixed = "C:\\Tarvell\\" + app;
    const std::string local = std::string(std::getenv("LOCALAPPDATA") ? std::getenv("LOCALAPPDATA") : "") + "\\Tarvell\\" + app;
    auto exists = [](const std::string& dir) { return GetFileAttributesW(Widen(dir).c_str()) != INVALID_FILE_ATTRIBUTES; };
    EXPECT_FALSE(exists(fixed));
    EXPECT_FALSE(exists(local));
    log.EnsureOpen();
    ASSERT_TRUE(log.IsOpen());
    EXPECT_TRUE(exists(fixed) || exists(local));
    const std::string path = log.OpenPath();
    log.Close();
    DeleteFileW(Widen(path).c_str());
    RemoveDirectoryW(Widen(fixed).c_str());
    RemoveDirectoryW(Widen(local).c_str());
}
