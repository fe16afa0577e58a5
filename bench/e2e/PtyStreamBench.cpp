// Streams a master image (S-records at 115200 baud) and a slave image
// (Intel hex records at 19200 baud) in real time through the wizard's link
// thread, link engine and COM driver to an instrument behind a relay that
// passes bytes no faster than the baud rate the wizard set (10 bits a byte,
// both ways), and compares the time a line takes with its floor:
//   master: the 10 ms cycle (the instrument acknowledges no master line and
//           programs its flash meanwhile; a line is 4.2 ms on the wire);
//   slave:  the line and its "+" CR LF on the wire (each line waits for it).
// The instrument is the simulator's core answering every command at once,
// not at its next 100 ms step. Line times are taken when the link thread
// hands each record line to the driver: (last - first) / (lines - 1).
//
//   bench_e2e_pty_stream [master-lines] [slave-lines] [runs]
#include "foundation/LogFile.h"
#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "records/PackedImage.h"
#include "simulator/SimLineSplitter.h"
#include "simulator/SimQylWnd.h"
#include "transport/ComPort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clk = std::chrono::steady_clock;
using Ns = std::chrono::nanoseconds;

constexpr int kSlaveChannel = 5;

// When the link thread handed each record line to the COM driver, and its size.
struct CLineStart {
    Clk::time_point at;
    size_t length = 0;  // bytes, line end included
};
std::mutex g_lineMutex;
std::vector<CLineStart> g_lines;
int (*g_pfnComWriteBlock)(CommPort*, const char*, unsigned) = nullptr;

int StampedWriteBlock(CommPort* port, const char* data, unsigned count)
{
    const Clk::time_point at = Clk::now();
    int result = g_pfnComWriteBlock(port, data, count);
    if (result == 0 && count > 0 && (data[0] == 'S' || data[0] == '@')) {
        std::lock_guard<std::mutex> lock(g_lineMutex);
        g_lines.push_back({at, count});
    }
    return result;
}

// The COM driver with its block write stamped.
CommPort* OpenStampedComPort(int port, long baud, int parity, int dataBits, int stopBits)
{
    CommPort* p = OpenComPort(port, baud, parity, dataBits, stopBits);
    if (p && p->nStatus == 0) {
        g_pfnComWriteBlock = p->ops.WriteBlock;
        p->ops.WriteBlock = &StampedWriteBlock;
    }
    return p;
}

std::vector<CLineStart> TakeLines()
{
    std::lock_guard<std::mutex> lock(g_lineMutex);
    std::vector<CLineStart> out;
    out.swap(g_lines);
    return out;
}

void Fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

unsigned char Checksum(const std::vector<unsigned char>& bytes, unsigned extra)
{
    unsigned sum = extra;
    for (unsigned char c : bytes)
        sum += c;
    return static_cast<unsigned char>(sum);
}

// `count` S3 records of 16 data bytes, the last an S7.
std::vector<unsigned char> MasterImage(size_t count)
{
    std::vector<CPackedRecord> records;
    uint32_t address = 0x00010000;
    for (size_t i = 0; i + 1 < count; ++i) {
        CPackedRecord r{"S3", {}};
        for (int b = 3; b >= 0; --b)
            r.bytes.push_back(static_cast<unsigned char>(address >> (8 * b)));
        for (unsigned d = 0; d < 16; ++d)
            r.bytes.push_back(static_cast<unsigned char>((i * 131 + d * 7) & 0xFF));
        r.bytes.push_back(static_cast<unsigned char>(~Checksum(r.bytes, static_cast<unsigned>(r.bytes.size() + 1))));
        records.push_back(std::move(r));
        address += 16;
    }
    records.push_back({"S7", {0x00, 0x01, 0x00, 0x00, 0xED}});
    std::vector<unsigned char> image;
    std::string error;
    if (!CPackedImage::EncodeMaster(records, 0, 0, image, error))
        Fail("cannot make the master image: " + error);
    return image;
}

// `count` Intel hex data records of 16 bytes, the last the end record.
std::vector<unsigned char> SlaveImage(size_t count)
{
    std::vector<CPackedRecord> records;
    for (size_t i = 0; i + 1 < count; ++i) {
        uint16_t offset = static_cast<uint16_t>(16 * i);
        CPackedRecord r{":", {static_cast<unsigned char>(offset >> 8), static_cast<unsigned char>(offset), 0x00}};
        for (unsigned d = 0; d < 16; ++d)
            r.bytes.push_back(static_cast<unsigned char>((i * 17 + d * 3) & 0xFF));
        r.bytes.push_back(static_cast<unsigned char>(-Checksum(r.bytes, 16)));
        records.push_back(std::move(r));
    }
    records.push_back({":", {0x00, 0x00, 0x01, 0xFF}});
    std::vector<unsigned char> image;
    std::string error;
    if (!CPackedImage::EncodeSlave(records, 0, 0, image, error))
        Fail("cannot make the slave image: " + error);
    return image;
}

long BaudOf(speed_t code)
{
    switch (code) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    auto end = Clk::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clk::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The wire between the wizard's pseudo-terminal and the instrument: every
// byte takes 10 bit times at the line's current speed and waits for the
// byte before it in its direction. The instrument answers each complete
// command at once.
class CBaudRelay : public ISimReplySink {
public:
    explicit CBaudRelay(int master) : m_hMaster(master), m_instrument(this) {}
    ~CBaudRelay() { Stop(); }

    void Start() { m_thread = std::thread([this] { Loop(); }); }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void WriteReply(const std::string& line) override
    {
        std::string bytes = line + "\r\n";
        for (char c : bytes)
            Queue(m_toWizard, m_backFree, Clk::now(), c);
    }

private:
    struct CByte {
        Clk::time_point due;
        char c;
    };

    Ns ByteTime() const
    {
        struct termios t;
        long baud = tcgetattr(m_hMaster, &t) == 0 ? BaudOf(cfgetospeed(&t)) : 0;
        return Ns(baud > 0 ? 10'000'000'000LL / baud : 0);
    }

    void Queue(std::deque<CByte>& queue, Clk::time_point& free, Clk::time_point now, char c)
    {
        Clk::time_point start = std::max(now, free);
        free = start + ByteTime();
        queue.push_back({free, c});
    }

    void Deliver(Clk::time_point now)
    {
        bool recordEnded = false;
        while (!m_toInstrument.empty() && m_toInstrument.front().due <= now) {
            char c = m_toInstrument.front().c;
            m_toInstrument.pop_front();
            m_splitter.Feed(&c, 1, GetTickCount());
            if (m_bInUnitStart)
                m_cUnitFirst = c;
            m_bInUnitStart = c == '\r';
            recordEnded = c == '\r' && (m_cUnitFirst == 'S' || m_cUnitFirst == '@');
        }
        // The pty dialect waits up to 20 ms after a CR for an LF that would
        // belong to the command; an instrument takes a record line at its CR.
        const uint32_t tick = GetTickCount() + (recordEnded ? CSimLineSplitter::kLfGrace : 0);
        std::string unit;
        CSimLineSplitter::Kind kind;
        while (m_splitter.Next(unit, kind, tick)) {
            if (kind == CSimLineSplitter::LINE_CLEAR)
                continue;
            m_instrument.Parse(unit);
            // At once: the reply machine runs its steps now, not every 100 ms.
            for (int step = 0; step < 8 && m_instrument.ReplyState() != 0; ++step)
                m_instrument.OnTimer();
        }
        std::string out;
        while (!m_toWizard.empty() && m_toWizard.front().due <= now) {
            out += m_toWizard.front().c;
            m_toWizard.pop_front();
        }
        if (!out.empty() && write(m_hMaster, out.data(), out.size()) < 0)
            Fail("relay: cannot write to the wizard's terminal");
    }

    void Loop()
    {
        char buffer[256];
        while (!m_bStop) {
            Clk::time_point now = Clk::now();
            Clk::time_point next = now + std::chrono::milliseconds(20);
            if (!m_toInstrument.empty())
                next = std::min(next, m_toInstrument.front().due);
            if (!m_toWizard.empty())
                next = std::min(next, m_toWizard.front().due);
            if (m_splitter.HasPending()) {
                int32_t due = m_splitter.MsUntilDue(GetTickCount());
                if (due >= 0)
                    next = std::min(next, now + std::chrono::milliseconds(due));
            }
            int64_t ns = std::max<int64_t>(0, std::chrono::duration_cast<Ns>(next - now).count());
            struct timespec limit = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            struct pollfd p = {m_hMaster, POLLIN, 0};
            int r = ppoll(&p, 1, &limit, nullptr);
            now = Clk::now();
            if (r > 0 && (p.revents & POLLIN)) {
                ssize_t n = read(m_hMaster, buffer, sizeof(buffer));
                for (ssize_t i = 0; i < n; ++i)
                    Queue(m_toInstrument, m_outFree, now, buffer[i]);
            } else if (r > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // nobody on the line yet
            }
            Deliver(now);
        }
    }

    int m_hMaster;
    CSimQylWnd m_instrument;
    CSimLineSplitter m_splitter;
    std::deque<CByte> m_toInstrument, m_toWizard;
    Clk::time_point m_outFree{}, m_backFree{};
    bool m_bInUnitStart = true;  // the next byte starts a command
    char m_cUnitFirst = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

struct CRunResult {
    double msPerLine = 0;   // relay's view: first to last line start
    double minGapMs = 0;    // closest two consecutive line starts
    double meanLength = 0;  // bytes per line, line end included
    double maxGapMs = 0;
    int lines = 0;
};

CRunResult Measure(const std::vector<CLineStart>& lines)
{
    CRunResult r;
    r.lines = static_cast<int>(lines.size());
    if (lines.size() < 2)
        Fail("fewer than two record lines went out");
    auto ms = [](Clk::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    r.msPerLine = ms(lines.back().at - lines.front().at) / static_cast<double>(lines.size() - 1);
    r.minGapMs = 1e9;
    size_t bytes = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i].length;
        if (i > 0) {
            r.minGapMs = std::min(r.minGapMs, ms(lines[i].at - lines[i - 1].at));
            r.maxGapMs = std::max(r.maxGapMs, ms(lines[i].at - lines[i - 1].at));
        }
    }
    r.meanLength = static_cast<double>(bytes) / static_cast<double>(lines.size());
    return r;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

CRunResult StreamOnce(bool slave)
{
    CInstrumentLink& link = g_InstrumentLink;
    link.Reset();
    link.SetSpeed(slave ? 19200 : 115200);
    link.SetChannel(kSlaveChannel);
    if (!(slave ? link.StartSlaveDownload() : link.StartMasterDownload()))
        Fail("image: " + link.GetLastBuildError());
    if (!WaitFor([&] { return link.IsIdle() != 0; }, 25000))
        Fail(slave ? "no answer to the erase" : "no answer to the start of the download");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the erase's ">OK" comes after its "!"
    TakeLines();
    link.StartRecordStream();
    if (!WaitFor([&] { return link.IsIdle() != 0; }, 600000))
        Fail("the stream did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CRunResult r = Measure(TakeLines());
    if (r.lines != link.GetLinesSent())
        Fail(Format("the driver took %d record lines, the engine counts %d", r.lines, link.GetLinesSent()));
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t masterLines = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 2000;
    const size_t slaveLines = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 500;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    if (masterLines < 3 || slaveLines < 3)
        Fail("at least 3 lines a stream");
    if (std::getenv("VORLANE_SPEEDUP"))
        Fail("run without VORLANE_SPEEDUP: this measures real time");
    char tmpl[] = "/tmp/vorlane-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);

    int master = -1, slaveEnd = -1;
    char slavePath[256];
    if (openpty(&master, &slaveEnd, slavePath, nullptr, nullptr) < 0)
        Fail("no pseudo-terminal");
    static std::vector<unsigned char> masterImage = MasterImage(masterLines);
    static std::vector<unsigned char> slaveImage = SlaveImage(slaveLines);
    static CResourceRegistrar regMaster("KOLV", "FLASH", masterImage.data(), masterImage.size());
    static CResourceRegistrar regSlave("VUSK", "FLASH", slaveImage.data(), slaveImage.size());
    (void)regMaster;
    (void)regSlave;
    SetProfileApplication("Tarvell", "VorlaneFyx");
    g_Log.SetDefaultPath(dir + "/state/bench_Log.txt");
    Profile().WriteString("Settings", "COM1 Device", slavePath);
    for (int i = 2; i <= 6; ++i)
        Profile().WriteString("Settings", Format("COM%d Device", i).c_str(), dir + "/none");
    g_pfnOpenPort = &OpenStampedComPort;
    g_InstrumentLink.SetPortNumber(0);
    g_LinkThread.Start();
    if (!WaitFor([] { return g_InstrumentLink.IsOpen() != 0; }, 5000))
        Fail(Format("the COM driver could not open %s", slavePath));
    close(slaveEnd);  // the wizard holds the line now
    CBaudRelay relay(master);
    relay.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the link thread's settle time

    const double cycleMs = CLinkThread::kCycleWait;
    std::vector<double> masterRatio, slaveRatio, slavePlusRatio;
    double masterMinGap = 1e9, slaveLength = 0;
    std::printf("wizard link thread, engine and COM driver -> pty -> relay at the line's baud rate -> "
                "instrument answering at once; %zu master and %zu slave lines, %d runs each\n",
                masterLines, slaveLines, runs);
    for (int run = 0; run < runs; ++run) {
        CRunResult m = StreamOnce(false);
        double wire = m.meanLength * 10.0 / 115200.0 * 1000.0;
        masterRatio.push_back(m.msPerLine / cycleMs);
        masterMinGap = std::min(masterMinGap, m.minGapMs);
        std::printf("master run %d: %d lines, %.4f ms a line (line %.2f ms on the wire), closest two %.3f ms apart, "
                    "farthest %.3f: %.4f x the %.0f ms cycle\n",
                    run + 1, m.lines, m.msPerLine, wire, m.minGapMs, m.maxGapMs, m.msPerLine / cycleMs, cycleMs);

        CRunResult s = StreamOnce(true);
        double lineMs = s.meanLength * 10.0 / 19200.0 * 1000.0;
        double replyMs = 3 * 10.0 / 19200.0 * 1000.0;  // "+" CR LF
        double floorMs = lineMs + replyMs;
        slaveLength = s.meanLength;
        slaveRatio.push_back(s.msPerLine / floorMs);
        slavePlusRatio.push_back(s.msPerLine / (lineMs + replyMs / 3));
        std::printf("slave run %d: %d lines of %.1f bytes, %.3f ms a line; floor %.2f ms (line %.2f + \"+\" CR LF "
                    "%.2f on the wire): %.4f x the floor\n",
                    run + 1, s.lines, s.meanLength, s.msPerLine, floorMs, lineMs, replyMs, s.msPerLine / floorMs);
    }
    const double lineMs = slaveLength * 10.0 / 19200.0 * 1000.0;
    std::printf("median master: %.4f ms a line = %.4f x the %.0f ms cycle (target <= 1.005); closest two lines "
                "%.3f ms apart\n",
                Median(masterRatio) * cycleMs, Median(masterRatio), cycleMs, masterMinGap);
    std::printf("median slave:  %.3f ms a line = %.4f x the line and its \"+\" CR LF on the wire, %.2f ms (target "
                "<= 1.05); %.4f x the line and the \"+\" alone (the engine acts on the \"+\" before its CR LF)\n",
                Median(slaveRatio) * (lineMs + 3 * 10.0 / 19200.0 * 1000.0), Median(slaveRatio),
                lineMs + 3 * 10.0 / 19200.0 * 1000.0, Median(slavePlusRatio));
    g_LinkThread.Stop(1);
    relay.Stop();
    close(master);
    std::filesystem::remove_all(dir);
    return 0;
}
