// Streams a master image (S-records at 115200 baud) and a slave image
// (Intel hex records at 19200 baud) in real time through the wizard's link
// thread, link engine and COM driver to an instrument behind a relay that
// passes bytes no faster than the baud rate the wizard set (10 bits a byte,
// both ways; tests/relay), and compares the time a line takes with its floor:
//   master: the 10 ms cycle (the instrument acknowledges no master line and
//           programs its flash meanwhile; a line is 4.2 ms on the wire);
//   slave:  the line and its "+" CR LF on the wire (each line waits for it).
// The instrument is the simulator's core answering every command at once,
// not at its next 100 ms step (--silent-master: it answers no master record
// line, as the protocol allows), or qylsim-pty (--device its terminal).
// Line times are taken when the link thread hands each record line to the
// driver: (last - first) / (lines - 1). Under Wine the relay runs outside:
// stream.sh starts it, maps COM1 to it and runs this program in Wine.
//
//   bench_e2e_pty_stream [master-lines] [slave-lines] [runs]
//                        [--silent-master | --device DEV] [--label TEXT] [--trace]
//                        [--step MS]
// (--step: the instrument answers at its steps of MS ms, as qylsim-pty at
// 100: a slave line then waits for the next step, and its time is also
// given against that step)
// (--trace: the link's reply trace in the log, kept in the scratch folder,
// which is named at the end)
// (0 slave lines: the master stream alone)
#include "foundation/LogFile.h"
#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "records/PackedImage.h"
#include "transport/ComPort.h"

#include "BenchLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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
std::string g_strScratch;  // settings and log of the run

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

// Idle, as a page waits for it; the engine's time-out ends the benchmark.
void AwaitIdle(CInstrumentLink& link, const char* what)
{
    if (!WaitFor([&] { return link.IsIdle() != 0 || link.HasTimedOut() != 0; }, 600000) || !link.IsIdle())
        Fail(Format("%s: the engine timed out; its log (replies traced with --trace) stays in %s", what,
                    g_strScratch.c_str()));
}

CRunResult StreamOnce(bool slave)
{
    CInstrumentLink& link = g_InstrumentLink;
    link.Reset();
    link.SetSpeed(slave ? 19200 : 115200);
    link.SetChannel(kSlaveChannel);
    if (!(slave ? link.StartSlaveDownload() : link.StartMasterDownload()))
        Fail("image: " + link.GetLastBuildError());
    AwaitIdle(link, slave ? "the erase" : "the start of the download");
    if (slave)  // as the slave page waits: the instrument takes records from its step after the "!"
        std::this_thread::sleep_for(std::chrono::milliseconds(CInstrumentLink::kEraseSettle));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TakeLines();
    link.StartRecordStream();
    AwaitIdle(link, slave ? "the slave stream" : "the master stream");
    if (!link.IsStreamComplete())
        Fail("the stream went idle without its end");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CRunResult r = Measure(TakeLines());
    if (r.lines != link.GetLinesSent())
        Fail(Format("the driver took %d record lines, the engine counts %d", r.lines, link.GetLinesSent()));
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> numbers;
    CBenchLineOptions line;
    std::string label = "answering every line at once";
    bool trace = false;
    double stepMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--silent-master") {
            line.bSilentMaster = true;
            label = "answering no master record line";
        } else if (arg == "--device" && i + 1 < argc) {
            line.strDevice = argv[++i];
            label = "qylsim-pty";
        } else if (arg == "--step" && i + 1 < argc) {
            stepMs = std::atof(argv[++i]);
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--label" && i + 1 < argc) {
            label = argv[++i];
        } else {
            numbers.push_back(arg);
        }
    }
    const size_t masterLines = numbers.size() > 0 ? static_cast<size_t>(std::atoi(numbers[0].c_str())) : 2000;
    const size_t slaveLines = numbers.size() > 1 ? static_cast<size_t>(std::atoi(numbers[1].c_str())) : 500;
    const int runs = numbers.size() > 2 ? std::max(1, std::atoi(numbers[2].c_str())) : 3;
    if (masterLines < 3 || (slaveLines != 0 && slaveLines < 3))
        Fail("at least 3 lines a stream (0 slave lines: the master stream alone)");
    if (std::getenv("VORLANE_SPEEDUP"))
        Fail("run without VORLANE_SPEEDUP: this measures real time");
    const std::string dir = g_strScratch = BenchScratchFolder();
    if (dir.empty())
        Fail("no scratch folder");

    std::string device, why;
    if (!StartBenchLine(line, device, why))
        Fail("no line: " + why);
    static std::vector<unsigned char> masterImage = MasterImage(masterLines);
    static std::vector<unsigned char> slaveImage = SlaveImage(slaveLines);
    static CResourceRegistrar regMaster("KOLV", "FLASH", masterImage.data(), masterImage.size());
    static CResourceRegistrar regSlave("VUSK", "FLASH", slaveImage.data(), slaveImage.size());
    (void)regMaster;
    (void)regSlave;
    SetProfileApplication("Tarvell", "VorlaneStreamBench");
    g_Log.SetDefaultPath(dir + "/bench_Log.txt");
    Profile().WriteString("Settings", "COM1 Device", device);
    g_pfnOpenPort = &OpenStampedComPort;
    g_InstrumentLink.SetPortNumber(0);
    g_InstrumentLink.SetTrace(trace ? 1 : 0);
    g_LinkThread.Start();
    if (!WaitFor([] { return g_InstrumentLink.IsOpen() != 0 && g_InstrumentLink.LastOpenStatus() == 0; }, 5000))
        Fail(Format("the COM driver could not open COM1 (%s): status %d", device.empty() ? "the system's" : device.c_str(),
                    g_InstrumentLink.LastOpenStatus()));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the link thread's settle time

    const double cycleMs = CLinkThread::kCycleWait;
    std::vector<double> masterRatio, slaveRatio, slavePlusRatio;
    double masterMinGap = 1e9, slaveLength = 0;
    std::printf("wizard link thread, engine and COM driver -> line at its baud rate -> instrument %s; "
                "%zu master and %zu slave lines, %d runs each\n",
                label.c_str(), masterLines, slaveLines, runs);
    for (int run = 0; run < runs; ++run) {
        CRunResult m = StreamOnce(false);
        double wire = m.meanLength * 10.0 / 115200.0 * 1000.0;
        masterRatio.push_back(m.msPerLine / cycleMs);
        masterMinGap = std::min(masterMinGap, m.minGapMs);
        std::printf("master run %d: %d lines, %.4f ms a line (line %.2f ms on the wire), closest two %.3f ms apart, "
                    "farthest %.3f: %.4f x the %.0f ms cycle\n",
                    run + 1, m.lines, m.msPerLine, wire, m.minGapMs, m.maxGapMs, m.msPerLine / cycleMs, cycleMs);
        std::fflush(stdout);
        if (slaveLines == 0)
            continue;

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
        std::fflush(stdout);
    }
    const double lineMs = slaveLength * 10.0 / 19200.0 * 1000.0;
    // The goals: under Wine its server's timing costs a little more.
#ifdef _WIN32
    const char* const masterGoal = "1.02";
    const char* const slaveGoal = "1.06 x the line and the \"+\"";
#else
    const char* const masterGoal = "1.005";
    const char* const slaveGoal = "1.05 x the line and the \"+\"";
#endif
    std::printf("median master: %.4f ms a line = %.4f x the %.0f ms cycle (goal <= %s); closest two lines "
                "%.3f ms apart\n",
                Median(masterRatio) * cycleMs, Median(masterRatio), cycleMs, masterGoal, masterMinGap);
    if (!slaveRatio.empty())
        std::printf("median slave:  %.3f ms a line = %.4f x the line and its \"+\" CR LF on the wire, %.2f ms; %.4f x "
                    "the line and the \"+\" alone (the engine acts on the \"+\" before its CR LF; goal <= %s)\n",
                    Median(slaveRatio) * (lineMs + 3 * 10.0 / 19200.0 * 1000.0), Median(slaveRatio),
                    lineMs + 3 * 10.0 / 19200.0 * 1000.0, Median(slavePlusRatio),
                    stepMs > 0 ? "none here: the instrument's step is the floor" : slaveGoal);
    if (!slaveRatio.empty() && stepMs > 0)
        std::printf("median slave against the instrument's step: %.4f x its %.0f ms step (the floor when the step is "
                    "longer than the line)\n",
                    Median(slaveRatio) * (lineMs + 3 * 10.0 / 19200.0 * 1000.0) / stepMs, stepMs);
    std::fflush(stdout);
    g_LinkThread.Stop(1);
    StopBenchLine();
    if (trace)
        std::printf("log kept in %s\n", dir.c_str());
    else
        RemoveBenchScratchFolder(dir);
    return 0;
}
