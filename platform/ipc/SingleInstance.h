#pragma once
// One running instance per user and name, and the way a second start talks
// to it.
//
// The instance holds an exclusive flock on "<name>.lock" in the user's
// runtime folder, so the kernel releases it the moment the holder dies, even
// by SIGKILL: "another instance runs" is told right after a crash too. The
// holder listens on the local socket "<name>.sock" beside it; a later start
// connects and posts a two-parameter message, or asks whether the instance
// is up yet. Only peers of our own user are accepted, on both ends.
//
// A listening thread answers state queries at once and queues messages; the
// owner delivers them on its own thread with Dispatch(), when NotifyFd()
// turns readable (a QSocketNotifier or poll on it) or on a timer.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CSingleInstance {
public:
    using Handler = std::function<void(unsigned long wParam, long lParam)>;

    enum State { STATE_NONE = -1, STATE_STARTING = 0, STATE_UP = 1 };

    explicit CSingleInstance(std::string name);
    ~CSingleInstance();  // stops listening and releases the lock
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Takes the instance lock and starts listening. true: this process is the
    // instance now. false: another process holds it (AnotherInstanceRunning())
    // or the lock or socket could not be set up (Error() says why).
    // May be called again after false, to retry.
    bool Create();
    // Stops listening and releases the lock (the destructor does it too).
    void Close() { Stop(); }
    bool IsOwner() const { return m_bOwner; }
    bool AnotherInstanceRunning() const { return m_bAnother; }
    const std::string& Error() const { return m_strError; }

    // The state a STATE query reports; STARTING until set.
    void SetUp(bool up = true) { m_bUp.store(up); }

    // Called by Dispatch() for each message received, on the caller's thread.
    void SetHandler(Handler handler);
    // Readable while messages wait for Dispatch(); -1 when not the owner.
    int NotifyFd() const { return m_notifyPipe[0]; }
    // Delivers the waiting messages to the handler; returns how many.
    int Dispatch();
    // For a thread that watches for messages on the owner's behalf: waits up
    // to `realMs` real milliseconds (-1: no limit) until messages wait for
    // Dispatch() (1), the time passed (0), or CancelWaits() was called or the
    // wait failed (-1). A cancel stays in force until the instance closes.
    int WaitForMessages(int realMs);
    bool WaitCancelled(int realMs);  // true once CancelWaits() was called
    void CancelWaits();

    // --- A later start's side ---
    // Posts a message to the instance `name`; true when it was handed over
    // (the instance handles it when it next dispatches). Does not wait for it.
    static bool Post(const std::string& name, unsigned long wParam, long lParam);
    // Asks the instance for its state, waiting up to `ms` clock milliseconds
    // for the answer: STATE_NONE when nobody listens or answers.
    static State Query(const std::string& name, uint32_t ms = 500);
    // Whether some process holds the instance lock now (also while it is
    // still starting and not yet listening).
    static bool IsHeld(const std::string& name);

    static std::string LockPath(const std::string& name);
    static std::string SocketPath(const std::string& name);
    // The peer check: only processes of our own (effective) user.
    static bool PeerAllowed(unsigned long peerUid);

private:
    void ListenLoop();
    void Serve(int fd);
    void Stop();

    std::string m_strName;
    std::string m_strSocketPath;
    std::string m_strError;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_notifyPipe[2] = {-1, -1};
    int m_stopPipe[2] = {-1, -1};
    int m_cancelPipe[2] = {-1, -1};  // CancelWaits()
    bool m_bOwner = false;
    bool m_bAnother = false;
    std::atomic_bool m_bUp{false};
    std::thread m_listener;

    std::mutex m_mutex;  // guards the queue and the handler
    std::deque<std::pair<unsigned long, long>> m_queue;
    Handler m_handler;
};
