/*
 * Keeps one owner per name by a file lock and lets other processes reach that owner through a
 * local socket. Create() takes the lock first and only then replaces the socket and starts the
 * listening thread; Stop() ends the thread, removes the socket and releases the lock last. A
 * connection carries one text line and normally gets one back, either a state or a receipt for a
 * queued message. Messages pass from the listening thread to the owner through m_queue under
 * m_mutex, with a byte in the notify pipe as the wake-up, and Dispatch() runs the handler.
 */
#include "platform/ipc/SingleInstance.h"

#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxLine = 64;        // bytes; our messages are far shorter
constexpr uint32_t kPeerTimeout = 500;  // ms a connected peer gets to send its line

// Real milliseconds for a wait of `ms` on the platform clock; never zero, so
// a socket answer that is already there is still read under a manual clock.
int RealMs(uint32_t ms)
{
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock().RealDuration(ms)).count();
    return real < 10 ? 10 : static_cast<int>(real > 60000 ? 60000 : real);
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// FNV-1a, for names too long for a socket path.
std::string Hash64(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return Format("%016llx", static_cast<unsigned long long>(h));
}

std::string BasePath(const std::string& name)
{
    std::string dir = UserRuntimeDir();
    if (dir.empty())
        return std::string();
    std::string object = UserObjectName(name);
    std::string base = dir + "/" + object;
    // Six bytes are the five of ".lock" or ".sock" and the closing NUL. Where sun_path has 108
    // bytes, a base of 102 still fits and one of 103 is swapped for the hashed name, whose length
    // no longer depends on `name`.
    if (base.size() + 6 > sizeof(sockaddr_un{}.sun_path))
        base = dir + "/vorlane." + std::to_string(geteuid()) + ".h" + Hash64(object);
    if (base.size() + 6 > sizeof(sockaddr_un{}.sun_path))
        return std::string();
    return base;
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerUid(int fd, uid_t& uid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    uid = cred.uid;
    return true;
}

// Reads one line (without its LF) within `ms` real milliseconds.
bool ReadLine(int fd, int ms, std::string& line)
{
    line.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Counted down from one fixed deadline, so a peer that sends a byte at a time can't
        // stretch the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[kMaxLine];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n')
                return true;
            line += buf[i];
        }
        if (line.size() > kMaxLine)
            return false;
    }
}

bool SendAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that
        // could end the process.
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 500) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Connects to the instance's socket and checks who listens there.
int ConnectTo(const std::string& name)
{
    sockaddr_un addr;
    if (!FillAddress(CSingleInstance::SocketPath(name), addr))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // A full backlog gives EAGAIN at once: the caller treats it as "not reachable now".
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    uid_t uid = 0;
    if (!PeerUid(fd, uid) || !CSingleInstance::PeerAllowed(uid)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Parses "MSG <wParam> <lParam>" strictly.
bool ParseMessage(const std::string& line, unsigned long& w, long& l)
{
    if (line.compare(0, 4, "MSG ") != 0)
        return false;
    const char* p = line.c_str() + 4;
    // strtoul by itself would skip spaces and take a sign, turning "-1" into a huge value, so the
    // first character must be a digit. "MSG 1 0" gives w 1 and l 0, while "MSG 1" fails for want
    // of the second space.
    if (*p < '0' || *p > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    w = std::strtoul(p, &end, 10);
    if (errno != 0 || *end != ' ')
        return false;
    p = end + 1;
    if (!((*p >= '0' && *p <= '9') || (*p == '-' && p[1] >= '0' && p[1] <= '9')))
        return false;
    l = std::strtol(p, &end, 10);
    return errno == 0 && *end == '\0';
}

}  // namespace

CSingleInstance::CSingleInstance(std::string name) : m_strName(std::move(name)) {}

CSingleInstance::~CSingleInstance() { Stop(); }

std::string CSingleInstance::LockPath(const std::string& name)
{
    std::string base = BasePath(name);
    return base.empty() ? base : base + ".lock";
}

std::string CSingleInstance::SocketPath(const std::string& name)
{
    std::string base = BasePath(name);
    return base.empty() ? base : base + ".sock";
}

bool CSingleInstance::PeerAllowed(unsigned long peerUid) { return peerUid == geteuid(); }

bool CSingleInstance::Create()
{
    if (m_bOwner)
        return true;
    m_bAnother = false;
    m_strError.clear();
    std::string lockPath = LockPath(m_strName);
    m_strSocketPath = SocketPath(m_strName);
    if (lockPath.empty()) {
        m_strError = "no private runtime folder: $XDG_RUNTIME_DIR/vorlane and ~/.vorlane-runtime are missing, another user's or writable by others";
        return false;
    }

    // O_NOFOLLOW refuses a symbolic link in the lock's place. O_CLOEXEC matters for the lock
    // itself: flock belongs to the open file, so a program started from here that inherited the
    // descriptor would keep the lock after we are gone.
    m_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st;
    if (m_lockFd < 0 || fstat(m_lockFd, &st) != 0) {
        m_strError = Format("cannot open %s: %s", lockPath.c_str(), std::strerror(errno));
        CloseFd(m_lockFd);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        m_strError = "refusing lock file not owned by us: " + lockPath;
        CloseFd(m_lockFd);
        return false;
    }
    // open() applies its mode only to a file it creates, and a umask can trim it, so an existing
    // file is brought to 0600 here.
    if ((st.st_mode & 07777) != 0600)
        fchmod(m_lockFd, 0600);

    int r;
    do
        r = flock(m_lockFd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        // This error means the lock is taken, perhaps only for a moment by IsHeld();
        // CSimulatorPresence::Claim() retries on m_bAnother and gives up on other failures.
        if (errno == EWOULDBLOCK)
            m_bAnother = true;
        else
            m_strError = Format("cannot lock %s: %s", lockPath.c_str(), std::strerror(errno));
        CloseFd(m_lockFd);
        return false;
    }

    // We hold the lock, so a socket file left here belongs to a dead owner.
    if (lstat(m_strSocketPath.c_str(), &st) == 0) {
        // Anything but a socket under this name is left alone and makes Create() fail. bind()
        // would fail on a path that exists, so the old socket has to go first.
        if (!S_ISSOCK(st.st_mode) || unlink(m_strSocketPath.c_str()) != 0) {
            m_strError = "cannot replace " + m_strSocketPath;
            CloseFd(m_lockFd);
            return false;
        }
    }
    sockaddr_un addr;
    FillAddress(m_strSocketPath, addr);
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = m_listenFd >= 0 && bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // The folder is 0700 already; the socket's own mode is a second fence.
    ok = ok && chmod(m_strSocketPath.c_str(), 0600) == 0 && listen(m_listenFd, 16) == 0;
    ok = ok && pipe2(m_notifyPipe, O_CLOEXEC | O_NONBLOCK) == 0 && pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) == 0 &&
         pipe2(m_cancelPipe, O_CLOEXEC | O_NONBLOCK) == 0;
    if (!ok) {
        m_strError = Format("cannot listen on %s: %s", m_strSocketPath.c_str(), std::strerror(errno));
        if (m_listenFd >= 0)
            unlink(m_strSocketPath.c_str());
        CloseFd(m_listenFd);
        for (int* fd : {&m_notifyPipe[0], &m_notifyPipe[1], &m_stopPipe[0], &m_stopPipe[1], &m_cancelPipe[0],
                        &m_cancelPipe[1]})
            CloseFd(*fd);
        CloseFd(m_lockFd);
        return false;
    }
    m_bOwner = true;
    m_listener = std::thread([this] { ListenLoop(); });
    return true;
}

void CSingleInstance::Stop()
{
    if (!m_bOwner)
        return;
    // The byte is never read; it makes poll() in ListenLoop() return. The join must come before
    // the descriptors are closed, as the thread uses them until it ends.
    char c = 'q';
    (void)!write(m_stopPipe[1], &c, 1);
    if (m_listener.joinable())
        m_listener.join();
    // Remove our socket while we still hold the lock, so we never remove a
    // successor's. The lock file stays: unlinking it would let two processes
    // lock two different files under one name.
    unlink(m_strSocketPath.c_str());
    CloseFd(m_listenFd);
    for (int* fd : {&m_notifyPipe[0], &m_notifyPipe[1], &m_stopPipe[0], &m_stopPipe[1], &m_cancelPipe[0],
                    &m_cancelPipe[1]})
        CloseFd(*fd);
    CloseFd(m_lockFd);
    m_bOwner = false;
}

void CSingleInstance::ListenLoop()
{
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        int r = poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (p[1].revents & POLLIN))
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        // The listening socket is non-blocking, so a peer that left between poll() and here can't
        // hang the thread. Connections are served one at a time, so a silent peer delays the next
        // by up to the peer timeout.
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Serve(fd);
        close(fd);
    }
}

void CSingleInstance::Serve(int fd)
{
    uid_t uid = 0;
    if (!PeerUid(fd, uid) || !PeerAllowed(uid))
        return;
    std::string line;
    if (!ReadLine(fd, RealMs(kPeerTimeout), line))
        return;
    if (line == "STATE") {
        SendAll(fd, m_bUp.load() ? "UP\n" : "STARTING\n");
        return;
    }
    unsigned long w = 0;
    long l = 0;
    if (!ParseMessage(line, w, l)) {
        SendAll(fd, "ERR\n");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.emplace_back(w, l);
    }
    // The message is queued before this byte is written, so a woken Dispatch() finds it. The pipe
    // is non-blocking; when it is full the byte is lost without harm, as the pipe is readable
    // anyway.
    char c = 'm';
    (void)!write(m_notifyPipe[1], &c, 1);
    SendAll(fd, "OK\n");
}

void CSingleInstance::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

int CSingleInstance::Dispatch()
{
    if (!m_bOwner)
        return 0;
    char buf[64];
    // Emptied before the queue is taken: a message that arrives in between leaves its byte behind
    // and costs at most an extra call with nothing to deliver. The other way round its byte could
    // be eaten while it stays queued, with no wake-up.
    while (read(m_notifyPipe[0], buf, sizeof buf) > 0) {
    }
    std::deque<std::pair<unsigned long, long>> queue;
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queue.swap(m_queue);
        handler = m_handler;
    }
    // Run from copies without the mutex, so the handler may call SetHandler() and the listening
    // thread can go on queueing. Without a handler the messages are dropped but still counted.
    for (const auto& [w, l] : queue)
        if (handler)
            handler(w, l);
    return static_cast<int>(queue.size());
}

int CSingleInstance::WaitForMessages(int realMs)
{
    for (;;) {
        pollfd fds[2] = {{m_notifyPipe[0], POLLIN, 0}, {m_cancelPipe[0], POLLIN, 0}};
        int n = poll(fds, 2, realMs);
        if (n < 0 && errno == EINTR)
            continue;
        // A cancel wins over waiting messages. Its byte is never read, so later waits return -1
        // too, until Stop() closes the pipe.
        if (n < 0 || (fds[1].revents & (POLLIN | POLLHUP)))
            return -1;
        return (fds[0].revents & POLLIN) ? 1 : 0;
    }
}

bool CSingleInstance::WaitCancelled(int realMs)
{
    pollfd cancel = {m_cancelPipe[0], POLLIN, 0};
    return poll(&cancel, 1, realMs) > 0;
}

void CSingleInstance::CancelWaits()
{
    char c = 1;
    (void)!write(m_cancelPipe[1], &c, 1);
}

bool CSingleInstance::Post(const std::string& name, unsigned long wParam, long lParam)
{
    int fd = ConnectTo(name);
    if (fd < 0)
        return false;
    std::string reply;
    // False does not prove that the message was lost: Serve() queues it before it answers, so it
    // may have been taken although the reply came too late.
    bool ok = SendAll(fd, Format("MSG %lu %ld\n", wParam, lParam)) && ReadLine(fd, RealMs(kPeerTimeout), reply) &&
              reply == "OK";
    close(fd);
    return ok;
}

CSingleInstance::State CSingleInstance::Query(const std::string& name, uint32_t ms)
{
    int fd = ConnectTo(name);
    if (fd < 0)
        return STATE_NONE;
    std::string reply;
    State state = STATE_NONE;
    if (SendAll(fd, "STATE\n") && ReadLine(fd, RealMs(ms), reply))
        state = reply == "UP" ? STATE_UP : reply == "STARTING" ? STATE_STARTING : STATE_NONE;
    close(fd);
    return state;
}

bool CSingleInstance::IsHeld(const std::string& name)
{
    std::string path = LockPath(name);
    if (path.empty())
        return false;
    // Without O_CREAT, asking leaves no file behind, and a missing one reads as not held.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int r;
    // A shared lock is refused only while an exclusive one is held, so several askers don't take
    // each other for the instance.
    do
        r = flock(fd, LOCK_SH | LOCK_NB);
    while (r != 0 && errno == EINTR);
    bool held = r != 0 && errno == EWOULDBLOCK;
    close(fd);  // releases our brief shared lock, if we got it
    return held;
}
