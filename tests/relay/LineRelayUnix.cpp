/*
 * Relays bytes between a pseudo-terminal that a driver opens and the far side chosen in the
 * options. Loop waits on the line, far and control descriptors, queues each byte with the time it
 * is due, and has Deliver pass on what is due, to the far terminal or through the splitter into
 * the instrument. The instrument's replies return through WriteReply into the queue towards the
 * line. Queues and descriptors have no lock, so while Run is going only its thread may touch them;
 * the stop flag alone is atomic.
 */
#include "LineRelay.h"

#include "platform/Clock.h"
#include "simulator/SimAutoPowerCycle.h"
#include "simulator/SimLineSplitter.h"
#include "simulator/SimQylWnd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clk = std::chrono::steady_clock;
using Ns = std::chrono::nanoseconds;

// A rate outside this list gives 0, which callers take as unknown: ByteTime then does not pace and
// FollowSpeed leaves the far device as it is.
long BaudOf(speed_t code)
{
    switch (code) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

// Searches through BaudOf, so the two directions cannot disagree on a rate. A rate added there
// must be added to this list too, or it comes back as B0.
speed_t CodeOf(long baud)
{
    for (speed_t c : {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200})
        if (BaudOf(c) == baud)
            return c;
    return B0;
}

// A raw pseudo-terminal, so nothing echoes before a driver sets the line up.
// The relay holds the slave too: a master whose slave nobody holds reports a
// hang-up at every look, and the settings of a line would go with its last
// holder.
bool MakePty(int& master, int& slave, std::string& slavePath, std::string& why)
{
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) < 0) {
        why = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    // Settings belong to the terminal, not to a descriptor, so what is set through the slave here
    // is what the driver finds when it opens the path.
    struct termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // Close-on-exec keeps a child process from inheriting the descriptors and holding the terminal
    // open after a hangup has closed it here.
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so that a driver that does not read makes write return EAGAIN instead of
    // stopping the relay's only loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    slavePath = name;
    return true;
}

// Builds the link under a temporary name and renames it over the old one. The rename is atomic, so
// an opener finds the old target or the new one, never a missing link. An empty link name counts
// as success.
bool PointLink(const std::string& link, const std::string& target, std::string& why)
{
    if (link.empty())
        return true;
    std::string tmp = link + ".new";
    // A leftover from an interrupted run would make symlink fail with EEXIST.
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) < 0 || rename(tmp.c_str(), link.c_str()) < 0) {
        why = link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

struct CLineRelay::CState : ISimReplySink {
    struct CByte {
        Clk::time_point due;
        char c;
    };

    CLineRelayOptions options;
    int line = -1, far = -1, control = -1;
    int lineHeld = -1, farHeld = -1, controlHeld = -1;  // the slaves, held
    std::string linePath, pairPath, controlPath;
    std::atomic<bool> bStop{false};
    CSimQylWnd instrument{this};
    CSimLineSplitter splitter;
    std::deque<CByte> toFar, toLine;
    // The time at which each direction's wire has sent its last queued byte; Queue starts the next
    // byte no earlier.
    Clk::time_point farFree{}, lineFree{};
    // The rate last set on the far device; 0 until the first one, so the first known rate is
    // applied.
    long nFarSpeed = 0;
    bool bUnitStart = true;  // the next byte towards the instrument starts a command
    char cUnitFirst = 0;
    std::string strControlIn;
    bool bMasterRecord = false;  // the instrument is taking a master record line
    CSimAutoPowerCycle autoPower;
    bool bReadLineStart = true;  // the next byte from the driver's side starts a line
    long long nLineBytes = 0;    // bytes from the driver's side so far

    void WriteReply(const std::string& reply) override
    {
        if (options.bSilentMaster && bMasterRecord)
            return;  // whatever it would answer to a master record line
        // The reply is only queued, not written, so it is paced like any other bytes and leaves
        // when Deliver finds it due.
        for (char c : reply + "\r\n")
            Queue(toLine, lineFree, Clk::now(), c);
    }

    // The time one byte takes on the line, read afresh for every byte so that a change of speed by
    // the driver counts at once. On Linux the master's descriptor reads back the settings made on
    // the slave.
    Ns ByteTime() const
    {
        if (!options.bPace)
            return Ns(0);
        struct termios t;
        long baud = tcgetattr(line, &t) == 0 ? BaudOf(cfgetospeed(&t)) : 0;
        // Ten bits in nanoseconds over the rate: at 9600 baud 10,000,000,000 / 9600 is 1,041,666
        // ns, about 1.04 ms a byte.
        return Ns(baud > 0 ? 10'000'000'000LL / baud : 0);
    }

    // Two bytes read together at time t at 9600 baud fall due at about t + 1.04 ms and t + 2.08
    // ms. Due times in a queue never go down, so Deliver need only look at the front.
    void Queue(std::deque<CByte>& queue, Clk::time_point& free, Clk::time_point now, char c)
    {
        // After a pause the free time lies in the past; starting from now keeps the idle time from
        // being spent as a burst.
        Clk::time_point start = std::max(now, free);
        free = start + ByteTime();
        queue.push_back({free, c});
    }

    // qylsim-pty watches the speed of its line: it follows the driver's.
    void FollowSpeed()
    {
        if (options.far != CLineRelayOptions::DEVICE)
            return;
        struct termios t, f;
        if (tcgetattr(line, &t) < 0 || tcgetattr(far, &f) < 0)
            return;
        long baud = BaudOf(cfgetospeed(&t));
        if (baud == 0 || baud == nFarSpeed)
            return;
        cfsetispeed(&f, CodeOf(baud));
        cfsetospeed(&f, CodeOf(baud));
        // The rate is remembered only once it is set, so a failed attempt is tried again on the
        // next pass.
        if (tcsetattr(far, TCSANOW, &f) == 0)
            nFarSpeed = baud;
    }

    // Waits for a full terminal in steps of 1 ms. The count covers the whole call and is not reset
    // by progress, so after 199 waits, about 0.2 s, the rest is dropped. The loop stands still
    // meanwhile.
    void Write(int fd, const std::string& bytes)
    {
        size_t done = 0;
        int full = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EAGAIN && ++full < 200) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return;  // nobody takes them: lost, as on a wire
            }
        }
    }

    // Passes on the bytes due by `now`, first towards the far side, then towards the line. For the
    // instrument each byte goes through the splitter, and whole commands are then taken out of it.
    void Deliver(Clk::time_point now)
    {
        std::string out;
        bool recordEnded = false;
        while (!toFar.empty() && toFar.front().due <= now) {
            char c = toFar.front().c;
            toFar.pop_front();
            if (options.far != CLineRelayOptions::INSTRUMENT) {
                out += c;
                continue;
            }
            splitter.Feed(&c, 1, GetTickCount());
            if (bUnitStart)
                cUnitFirst = c;
            bUnitStart = c == '\r';
            // Set anew for each byte, so it holds after the loop only if the last byte delivered
            // was the CR of a record line.
            recordEnded = c == '\r' && (cUnitFirst == 'S' || cUnitFirst == '@');
        }
        if (!out.empty())
            Write(far, out);
        if (options.far == CLineRelayOptions::INSTRUMENT) {
            // The splitter waits up to 20 ms after a CR for an LF that would
            // belong to the command; an instrument takes a record line at its CR.
            const uint32_t tick = GetTickCount() + (recordEnded ? CSimLineSplitter::kLfGrace : 0);
            std::string unit;
            CSimLineSplitter::Kind kind;
            while (splitter.Next(unit, kind, tick)) {
                if (kind == CSimLineSplitter::LINE_CLEAR)
                    continue;
                // The end record (S7 to S9) is answered: the stream ends on it.
                bMasterRecord = kind == CSimLineSplitter::TEXT && unit.size() > 1 && unit[0] == 'S' &&
                                unit[1] >= '0' && unit[1] <= '6';
                // A boot frame for the slave reaches the instrument as the text command
                // slaveboots; every other unit goes in as it came.
                instrument.Parse(kind == CSimLineSplitter::BOOT_FRAME && CSimLineSplitter::IsSlaveBootFrame(unit)
                                     ? std::string("slaveboots\r")
                                     : unit);
                // The replies must run before the flag below is cleared, since WriteReply reads it
                // to drop the answer to a master record.
                RunReplies();
                bMasterRecord = false;
            }
        }
        out.clear();
        while (!toLine.empty() && toLine.front().due <= now) {
            out += toLine.front().c;
            toLine.pop_front();
        }
        if (!out.empty())
            Write(line, out);
    }

    // At once: the reply machine runs its steps now, not every 100 ms.
    void RunReplies()
    {
        // The limit of 8 steps keeps the relay going if the reply state does not return to 0.
        for (int step = 0; step < 8 && instrument.ReplyState() != 0; ++step)
            instrument.OnTimer();
    }

    // Called when a byte is read, not when its paced turn comes, so the times told are arrival
    // times; bytes of one read share the same time.
    void NoteLineByte(char c, Clk::time_point now)
    {
        autoPower.Activity(GetTickCount());
        if (bReadLineStart && (c == 'S' || c == '@') && options.onRecordLine)
            options.onRecordLine(c, now, nLineBytes);
        bReadLineStart = c == '\r' || c == '\n';
        // Counted after the callback, so the count it gets leaves out the record's own first byte.
        ++nLineBytes;
    }

    void Reply(const std::string& text) { Write(control, text + "\n"); }

    void Command(const std::string& command)
    {
        if (command == "hangup") {
            // The adapter pulled out: whoever holds the terminal gets a
            // hang-up; a new one stands under the same link for the next opener.
            close(line);
            // The held slave goes as well, so that the relay keeps nothing of the old terminal
            // open.
            close(lineHeld);
            line = lineHeld = -1;
            // Bytes still on their way belong to the old line and must not come out on the new
            // one.
            toFar.clear();
            toLine.clear();
            std::string why;
            if (!MakePty(line, lineHeld, linePath, why) || !PointLink(options.strLink, linePath, why)) {
                Reply("error " + why);
                return;
            }
            Reply("ok " + linePath);
        } else if (command == "line?") {
            struct termios t;
            if (tcgetattr(line, &t) < 0) {
                Reply(std::string("error ") + std::strerror(errno));
                return;
            }
            char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
            int bits = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : (t.c_cflag & CSIZE) == CS6 ? 6 : 5;
            char text[160];
            std::snprintf(text, sizeof text, "baud=%ld data=%d parity=%c stop=%d ixon=%d ixoff=%d crtscts=%d",
                          BaudOf(cfgetospeed(&t)), bits, parity, (t.c_cflag & CSTOPB) ? 2 : 1, (t.c_iflag & IXON) ? 1 : 0,
                          (t.c_iflag & IXOFF) ? 1 : 0, (t.c_cflag & CRTSCTS) ? 1 : 0);
            Reply(text);
        } else if (command == "ixon 1" || command == "ixon 0") {
            // Software flow control as the system had it before a driver opens.
            struct termios t;
            if (tcgetattr(line, &t) < 0) {
                Reply(std::string("error ") + std::strerror(errno));
                return;
            }
            if (command == "ixon 1")
                t.c_iflag |= IXON | IXOFF;
            else
                t.c_iflag &= ~(IXON | IXOFF);
            Reply(tcsetattr(line, TCSANOW, &t) == 0 ? "ok" : std::string("error ") + std::strerror(errno));
        } else if (!command.empty()) {
            Reply("error unknown command");
        }
    }

    // One pass waits, reads, runs control commands, follows the speed and delivers. The speed
    // comes before the delivery so that the far device is set before it gets bytes sent at a new
    // rate.
    void Loop()
    {
        char buffer[512];
        while (!bStop) {
            Clk::time_point now = Clk::now();
            // The longest wait is 20 ms even with nothing queued, because neither a Stop from
            // another thread nor a change of the line's speed wakes the poll.
            Clk::time_point next = now + std::chrono::milliseconds(20);
            if (!toFar.empty())
                next = std::min(next, toFar.front().due);
            if (!toLine.empty())
                next = std::min(next, toLine.front().due);
            if (splitter.HasPending()) {
                int32_t due = splitter.MsUntilDue(GetTickCount());
                if (due >= 0)
                    next = std::min(next, now + std::chrono::milliseconds(due));
            }
            // A byte already overdue gives a negative difference; ppoll refuses a negative time
            // with EINVAL, and the loop would end on it.
            int64_t ns = std::max<int64_t>(0, std::chrono::duration_cast<Ns>(next - now).count());
            struct timespec limit = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            // Built again on each pass, since a hangup command replaces the line's descriptor.
            // With the instrument as far side `far` stays -1, which poll ignores.
            struct pollfd fds[3] = {{line, POLLIN, 0}, {far, POLLIN, 0}, {control, POLLIN, 0}};
            int r = ppoll(fds, 3, &limit, nullptr);
            // A signal is no error: the inputs are skipped for this pass, and the loop condition
            // then sees a stop set by the handler.
            if (r < 0 && errno != EINTR)
                return;
            now = Clk::now();
            bool idleHangUp = false;
            struct {
                int index;
                std::deque<CByte>* queue;
                Clk::time_point* free;
            } inputs[] = {{0, &toFar, &farFree}, {1, &toLine, &lineFree}};
            for (auto& in : inputs) {
                if (r <= 0 || !fds[in.index].revents)
                    continue;
                ssize_t n = read(fds[in.index].fd, buffer, sizeof buffer);
                if (n > 0) {
                    for (ssize_t i = 0; i < n; ++i) {
                        Queue(*in.queue, *in.free, now, buffer[i]);
                        if (in.index == 0)
                            NoteLineByte(buffer[i], now);
                    }
                } else {
                    idleHangUp = true;  // nobody holds that terminal now
                }
            }
            if (r > 0 && fds[2].revents) {
                ssize_t n = read(control, buffer, sizeof buffer);
                if (n > 0) {
                    strControlIn.append(buffer, static_cast<size_t>(n));
                    size_t end;
                    // Either character ends a command, so CR LF yields the command and then an
                    // empty one, which Command ignores. An unfinished line stays for the next
                    // read.
                    while ((end = strControlIn.find_first_of("\r\n")) != std::string::npos) {
                        std::string command = strControlIn.substr(0, end);
                        strControlIn.erase(0, end + 1);
                        Command(command);
                    }
                } else {
                    idleHangUp = true;
                }
            }
            FollowSpeed();
            Deliver(now);
            if (options.far == CLineRelayOptions::INSTRUMENT && options.bAutoPowerCycle) {
                struct termios t;
                if (tcgetattr(line, &t) == 0)
                    autoPower.Speed(BaudOf(cfgetospeed(&t)), GetTickCount());
                if (autoPower.Due(GetTickCount())) {
                    instrument.PowerCycle();
                    RunReplies();
                }
            }
            // A hung-up terminal is reported at every poll without any wait; the short sleep keeps
            // that from taking a whole processor.
            if (idleHangUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

CLineRelay::CLineRelay() : m_p(new CState) {}

CLineRelay::~CLineRelay()
{
    for (int fd : {m_p->line, m_p->far, m_p->control, m_p->lineHeld, m_p->farHeld, m_p->controlHeld})
        if (fd >= 0)
            close(fd);
    delete m_p;
}

// Call it once, before Run. After a failure the descriptors already made stay in the state, and
// the destructor closes them.
bool CLineRelay::Open(const CLineRelayOptions& options, std::string& why)
{
    CState& s = *m_p;
    s.options = options;
    if (!MakePty(s.line, s.lineHeld, s.linePath, why) || !PointLink(options.strLink, s.linePath, why))
        return false;
    if (!MakePty(s.control, s.controlHeld, s.controlPath, why) || !PointLink(options.strControlLink, s.controlPath, why))
        return false;
    switch (options.far) {
    case CLineRelayOptions::INSTRUMENT:
        s.instrument.SetUpgradeVersions(options.strUpgradeMaster, options.strUpgradeSlave);
        break;
    case CLineRelayOptions::PAIR:
        if (!MakePty(s.far, s.farHeld, s.pairPath, why) || !PointLink(options.strPairLink, s.pairPath, why))
            return false;
        break;
    case CLineRelayOptions::DEVICE:
        // O_NOCTTY keeps the device from becoming the relay's controlling terminal, and O_NONBLOCK
        // keeps it from blocking the loop.
        s.far = open(options.strDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (s.far < 0) {
            why = options.strDevice + ": " + std::strerror(errno);
            return false;
        }
        struct termios t;
        tcgetattr(s.far, &t);
        cfmakeraw(&t);
        tcsetattr(s.far, TCSANOW, &t);
        break;
    }
    return true;
}

void CLineRelay::Run() { m_p->Loop(); }

// Only stores an atomic flag, which is what lets a signal handler call it. It does not wait: Run
// returns once its current pass is over.
void CLineRelay::Stop() { m_p->bStop = true; }

const std::string& CLineRelay::LinePath() const { return m_p->linePath; }

const std::string& CLineRelay::PairPath() const { return m_p->pairPath; }

const std::string& CLineRelay::ControlPath() const { return m_p->controlPath; }
