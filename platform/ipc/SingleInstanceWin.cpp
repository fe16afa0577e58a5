/*
 * Claims one instance per user and name on Windows and carries two-number messages to it from
 * later starts. Create() takes the named kernel object and starts a thread in ListenLoop().
 * Post(), called in another process, fills a slot of the shared ring and signals that thread,
 * which moves the entries into m_queue for Dispatch() to hand out on its caller's thread. The
 * box's busy word guards the ring between processes, while m_mutex guards the queue and the
 * handler between threads. The int members hold handles here, with -1 for none.
 */
#include "platform/ipc/SingleInstance.h"

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/SharedSegment.h"
#include "platform/ipc/UserSecurityWin.h"

#include <chrono>
#include <future>

// The instance is the owner of the system mutex "<name>" (released by the
// system the moment its owner dies, as abandoned); the simulator's presence
// is instead the manual-reset event "QYLSIM_SINGLE_INSTANCE" that it holds,
// signalled once it is up, as other programs look for it (it goes with the
// last handle, so a dead simulator leaves none). Later starts post their
// two parameters into a small shared box "<name>.box" and set the event
// "<name>.post"; the owner's listening thread moves them into the queue that
// Dispatch() delivers, and keeps the box's state word (starting, up) in step.
// Every object admits the user alone.

namespace {

// Neither state is 0, the value ListenLoop() stores when it leaves, so Query() can tell a box
// without a listener from one that is starting.
constexpr uint32_t kStateStarting = 1;
constexpr uint32_t kStateUp = 2;
constexpr uint32_t kSlots = 16;

// Lives in shared memory, so programs that talk to each other must agree on its exact layout and
// on kSlots. head is the index of the oldest entry and count the number waiting; both change only
// under CBoxLock.
struct Box {
    std::atomic<uint32_t> state;
    std::atomic<uint32_t> busy;  // a writer or the reader is at the queue
    uint32_t head;
    uint32_t count;
    struct {
        uint64_t w;
        int64_t l;
    } slot[kSlots];
};

// Windows handles carry only 32 significant bits, so an int can hold one and sign extension
// restores it.
HANDLE ToHandle(int h) { return LongToHandle(h); }

void CloseH(int& h)
{
    if (h != -1 && h != 0)
        CloseHandle(ToHandle(h));
    h = -1;
}

// Held only for a few instructions, by whoever changes the queue.
class CBoxLock {
public:
    explicit CBoxLock(Box* b) : m_b(b)
    {
        uint32_t expected = 0;
        while (!m_b->busy.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            // A failed exchange leaves the value it found in `expected`. Without the reset the
            // next try would exchange 1 for 1 and enter while another holder is inside.
            expected = 0;
            std::this_thread::yield();
        }
    }
    // The release store pairs with the acquire above, so the next holder sees the queue as this
    // one left it.
    ~CBoxLock() { m_b->busy.store(0, std::memory_order_release); }

private:
    Box* m_b;
};

std::wstring ObjectName(const std::string& name, const char* suffix)
{
    return Widen(UserObjectName(name + suffix));
}

// Create(), Stop(), ListenLoop() and IsHeld() must agree on this choice: an event has no owning
// thread to wait for or to release.
bool PresenceIsEvent(const std::string& name) { return name == kSimulatorInstanceName; }

}  // namespace

CSingleInstance::CSingleInstance(std::string name) : m_strName(std::move(name)) {}

CSingleInstance::~CSingleInstance() { Stop(); }

std::string CSingleInstance::LockPath(const std::string& name) { return UserObjectName(name); }

std::string CSingleInstance::SocketPath(const std::string& name) { return UserObjectName(name + ".box"); }

// The security descriptor of every object already admits no other user.
bool CSingleInstance::PeerAllowed(unsigned long) { return true; }

bool CSingleInstance::Create()
{
    if (m_bOwner)
        return true;
    m_bAnother = false;
    m_strError.clear();
    CUserOnlySecurity security;
    // Null attributes would give the objects default security, so creation ends here instead.
    if (!security.Attributes()) {
        m_strError = "cannot read this user's identity";
        return false;
    }
    const bool event = PresenceIsEvent(m_strName);
    // The mutex is made unowned, so a new and an existing one are both claimed by the same wait
    // below.
    HANDLE mutex = event ? CreateEventW(security.Attributes(), TRUE, FALSE, ObjectName(m_strName, "").c_str())
                         : CreateMutexW(security.Attributes(), FALSE, ObjectName(m_strName, "").c_str());
    if (!mutex) {
        // Another user's object of that name, or none could be made.
        m_strError = "cannot create " + LockPath(m_strName) + ": " + Win32ErrorText(GetLastError());
        m_bAnother = GetLastError() == ERROR_ACCESS_DENIED;
        return false;
    }
    // Creation also succeeds for an object that is already there; only the last error tells the
    // two apart.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    // For the event, being the first to make it decides. For the mutex a zero wait either takes it
    // or times out; WAIT_ABANDONED also means it is ours, since its last owner ended without
    // releasing it.
    DWORD got = event ? (existed ? kWin32WaitTimeout : WAIT_OBJECT_0) : WaitForSingleObject(mutex, 0);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        CloseHandle(mutex);
        m_bAnother = true;
        return false;
    }
    // Auto-reset: several posts may collapse into one wake, which loses nothing because the
    // listener empties the whole ring. The three below are manual-reset and stay signalled until
    // they are reset or closed.
    HANDLE post = CreateEventW(security.Attributes(), FALSE, FALSE, ObjectName(m_strName, ".post").c_str());
    HANDLE notify = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!post || !notify || !stop || !cancel) {
        m_strError = "cannot create the events of " + LockPath(m_strName);
        for (HANDLE h : {post, notify, stop, cancel})
            if (h)
                CloseHandle(h);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return false;
    }
    m_lockFd = HandleToLong(mutex);
    m_listenFd = HandleToLong(post);
    m_notifyPipe[0] = HandleToLong(notify);
    m_stopPipe[0] = HandleToLong(stop);
    m_cancelPipe[0] = HandleToLong(cancel);
    m_bOwner = true;
    // The box exists before anyone can be told we are here.
    std::promise<bool> ready;
    std::future<bool> isReady = ready.get_future();
    m_listener = std::thread([this, &ready] {
        CSharedSegment box;
        bool ok = box.Open(m_strName + ".box", sizeof(Box)) != CSharedSegment::OPEN_FAILED;
        ready.set_value(ok);
        if (!ok)
            return;
        ListenLoop();
        (void)box;
    });
    // Blocks until the thread has tried to open the box. The thread refers to `ready` on this
    // stack, so this wait must come before Create() returns.
    if (!isReady.get()) {
        m_strError = "cannot create " + SocketPath(m_strName);
        // m_bOwner is already set, so Stop() does the full cleanup: it joins the finished thread
        // and gives up the object and the events.
        Stop();
        return false;
    }
    return true;
}

void CSingleInstance::Stop()
{
    if (!m_bOwner)
        return;
    // The thread waits on these handles, so it is told to stop and joined before they are closed.
    SetEvent(ToHandle(m_stopPipe[0]));
    if (m_listener.joinable())
        m_listener.join();
    // Windows lets only the owning thread release a mutex, so Stop() belongs on the thread that
    // called Create().
    if (!PresenceIsEvent(m_strName))
        ReleaseMutex(ToHandle(m_lockFd));
    for (int* h : {&m_lockFd, &m_listenFd, &m_notifyPipe[0], &m_stopPipe[0], &m_cancelPipe[0]})
        CloseH(*h);
    m_bOwner = false;
}

void CSingleInstance::ListenLoop()
{
    // The box this thread opened stays open until it returns; it is found
    // again by name.
    CSharedSegment box;
    if (box.Open(m_strName + ".box", sizeof(Box)) == CSharedSegment::OPEN_FAILED)
        return;
    Box* b = static_cast<Box*>(box.Data());
    HANDLE waits[2] = {ToHandle(m_stopPipe[0]), ToHandle(m_listenFd)};
    const bool event = PresenceIsEvent(m_strName);
    bool signalled = false;
    for (;;) {
        const bool up = m_bUp.load();
        b->state.store(up ? kStateUp : kStateStarting, std::memory_order_release);
        if (event && up != signalled) {
            signalled = up;
            (up ? SetEvent : ResetEvent)(ToHandle(m_lockFd));
        }
        // The 50 ms timeout is what notices a change made by SetUp(), which signals nothing
        // itself. The ring is read after a timeout too, not just after a post.
        DWORD r = WaitForMultipleObjects(2, waits, FALSE, 50);
        if (r == WAIT_OBJECT_0 || r == kWin32WaitFailed)
            break;
        // Entries are copied out first, so that other processes spinning on the box never wait for
        // m_mutex.
        std::deque<std::pair<unsigned long, long>> taken;
        {
            CBoxLock lock(b);
            while (b->count > 0) {
                const auto& s = b->slot[b->head];
                // long has 32 bits on Windows, so narrowing the 64-bit slot fields returns the
                // values that were posted.
                taken.emplace_back(static_cast<unsigned long>(s.w), static_cast<long>(s.l));
                b->head = (b->head + 1) % kSlots;
                --b->count;
            }
        }
        if (!taken.empty()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const auto& m : taken)
                    m_queue.push_back(m);
            }
            SetEvent(ToHandle(m_notifyPipe[0]));
        }
    }
    b->state.store(0, std::memory_order_release);
}

// Messages come through the box, so there is no connection to serve.
void CSingleInstance::Serve(int) {}

void CSingleInstance::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

int CSingleInstance::Dispatch()
{
    if (!m_bOwner)
        return 0;
    std::deque<std::pair<unsigned long, long>> queue;
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reset under the lock, before the swap: a message queued later signals again. If the
        // listener's signal for entries already taken comes late, the next call just finds an
        // empty queue.
        ResetEvent(ToHandle(m_notifyPipe[0]));
        queue.swap(m_queue);
        handler = m_handler;
    }
    // Runs without the lock, so the handler may call SetHandler(), and new messages can be queued
    // for the next call. With no handler set, messages are dropped but still counted.
    for (const auto& [w, l] : queue)
        if (handler)
            handler(w, l);
    return static_cast<int>(queue.size());
}

int CSingleInstance::WaitForMessages(int realMs)
{
    if (!m_bOwner)
        return -1;
    // When both are signalled the lower index is reported, so a cancel wins over waiting messages.
    HANDLE waits[2] = {ToHandle(m_cancelPipe[0]), ToHandle(m_notifyPipe[0])};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, realMs < 0 ? INFINITE : static_cast<DWORD>(realMs));
    if (r == WAIT_OBJECT_0 || r == kWin32WaitFailed)
        return -1;
    return r == WAIT_OBJECT_0 + 1 ? 1 : 0;
}

bool CSingleInstance::WaitCancelled(int realMs)
{
    // 0 merely tests the event, and -1 converts to INFINITE.
    return m_bOwner && WaitForSingleObject(ToHandle(m_cancelPipe[0]), static_cast<DWORD>(realMs)) == WAIT_OBJECT_0;
}

void CSingleInstance::CancelWaits()
{
    if (m_bOwner)
        SetEvent(ToHandle(m_cancelPipe[0]));
}

bool CSingleInstance::Post(const std::string& name, unsigned long wParam, long lParam)
{
    if (!IsHeld(name))
        return false;
    CSharedSegment box;
    if (box.Open(name + ".box", sizeof(Box)) != CSharedSegment::OPEN_EXISTING)
        return false;  // nobody listens
    Box* b = static_cast<Box*>(box.Data());
    {
        CBoxLock lock(b);
        // A full ring refuses the new message rather than overwrite the oldest.
        if (b->count >= kSlots)
            return false;
        // The first free slot follows the waiting ones, wrapping at the end: head 14 and count 3
        // give 17 % 16 = 1.
        auto& s = b->slot[(b->head + b->count) % kSlots];
        s.w = wParam;
        s.l = lParam;
        ++b->count;
    }
    HANDLE post = OpenEventW(EVENT_MODIFY_STATE, FALSE, ObjectName(name, ".post").c_str());
    if (!post)
        return false;
    SetEvent(post);
    CloseHandle(post);
    return true;
}

CSingleInstance::State CSingleInstance::Query(const std::string& name, uint32_t ms)
{
    CSharedSegment box;
    if (box.Open(name + ".box", sizeof(Box)) != CSharedSegment::OPEN_EXISTING)
        return STATE_NONE;
    Box* b = static_cast<Box*>(box.Data());
    const auto until = std::chrono::steady_clock::now() + Clock().RealDuration(ms);
    for (;;) {
        // The state is read before the deadline is checked, so even `ms` = 0 gets one look. A word
        // that is neither state is read again every 5 ms.
        uint32_t s = b->state.load(std::memory_order_acquire);
        if (s == kStateUp)
            return STATE_UP;
        if (s == kStateStarting)
            return STATE_STARTING;
        if (std::chrono::steady_clock::now() >= until)
            return STATE_NONE;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool CSingleInstance::IsHeld(const std::string& name)
{
    if (PresenceIsEvent(name)) {
        // Existence alone is the answer; whether the event is signalled tells only that the
        // simulator is up.
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, ObjectName(name, "").c_str());
        if (e)
            CloseHandle(e);
        return e != nullptr;
    }
    // Waiting needs SYNCHRONIZE, and giving the mutex back needs MUTEX_MODIFY_STATE.
    HANDLE h = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, ObjectName(name, "").c_str());
    if (!h)
        return false;
    DWORD r = WaitForSingleObject(h, 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED)
        ReleaseMutex(h);  // nobody held it; our brief hold ends
    CloseHandle(h);
    return r == kWin32WaitTimeout;
}
