// Throughput of the record checks and the command interpreter, and the
// processor time the simulator's workers take while nothing is sent.
#include "platform/Clock.h"
#include "simulator/SimPtyService.h"
#include "simulator/SimQylThread.h"
#include "simulator/SimQylWnd.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Takes the simulator's replies and drops them, so the benchmarks that drive CSimQylWnd directly
// time its work and no output. DoNotOptimize makes the reply's data count as used, which keeps the
// compiler from removing the work behind it.
class CNullSink : public ISimReplySink {
public:
    void WriteReply(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
};

// S3 records of 32 data bytes into the Kolv target from its start, as a
// master image streams them.
std::vector<std::string> MasterRecords(size_t count)
{
    std::vector<std::string> lines;
    uint32_t address = 0x20000;
    for (size_t i = 0; i < count; ++i, address += 32) {
        char head[32];
        // 0x25 is 37, the bytes that follow the count: 4 of address, 32 of data and 1 checksum. A
        // change to the data length must change it here and in the sum below.
        std::snprintf(head, sizeof head, "S325%08X", address);
        std::string line = head;
        unsigned sum = 0x25 + (address >> 24) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
        for (int b = 0; b < 32; ++b) {
            unsigned v = static_cast<unsigned>((i * 31 + b * 7) & 0xFF);
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", v);
            line += hex;
            sum += v;
        }
        char cks[3];
        // The checksum is the ones' complement of the low byte of the sum. For the first record
        // 0x25 + 0x02 + 3472 of data is 0xDB7, so the line ends in 48.
        std::snprintf(cks, sizeof cks, "%02X", ~sum & 0xFF);
        lines.push_back(line + cks + "\r");
    }
    return lines;
}

// Calls the checker directly instead of through Parse, so the timed loop holds no command handling
// or timer steps.
void BM_ValidateSRecord(benchmark::State& state)
{
    CNullSink sink;
    CSimQylWnd sim(&sink);
    std::vector<std::string> lines = MasterRecords(4096);
    // Counted from 0x20000, the address of the first record. The 4096 records of 32 bytes end at
    // 0x3FFFF, below the upper bound used here.
    std::vector<unsigned char> buffer(0x7FFFA - 0x20000 + 2);
    size_t i = 0;
    // The checker reads its base from the running download's target.
    sim.Parse("g\r\n");
    // No thread drives this simulator, so its timer steps are run by hand before the next command.
    for (int t = 0; t < 8; ++t)
        sim.OnTimer();
    sim.Parse("download:kolv:target\r");
    sim.OnTimer();
    for (auto _ : state) {
        // The mask wraps the index at 4096 and must stay one less than the number of lines, a
        // power of two. The copy is part of the timed work.
        std::string line = lines[i++ & 4095];
        benchmark::DoNotOptimize(sim.ValidateSRecord(line, buffer.data(), buffer.size()));
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ValidateSRecord);

// A whole download through Parse: erase, download command, records, one
// timer step per record as the mailbox paces them.
void BM_ParseDownload(benchmark::State& state)
{
    CNullSink sink;
    CSimQylWnd sim(&sink);
    std::vector<std::string> lines = MasterRecords(4096);
    sim.Parse("g\r\n");
    for (int t = 0; t < 8; ++t)
        sim.OnTimer();
    sim.Parse("erase:kolv:target\r");
    sim.OnTimer();
    sim.Parse("download:kolv:target\r");
    sim.OnTimer();
    size_t i = 0;
    for (auto _ : state) {
        sim.Parse(lines[i++ & 4095]);
        sim.OnTimer();
    }
    // Checked once after the loop, so a run whose download has stopped reports an error instead of
    // a rate.
    if (!sim.DownloadActive())
        state.SkipWithError("the download ended early");
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseDownload);

// Command texts of a demo run, each parsed and answered.
void BM_ParseCommands(benchmark::State& state)
{
    CNullSink sink;
    CSimQylWnd sim(&sink);
    const char* const texts[] = {"*IDN?\r", "FakeIt\r", "\x01\x03\x01", "fla\r", "SYST05:UPGRADE\r",
                                 "#05vers\r", "slaveboots\r", "unknown command\r"};
    size_t i = 0;
    for (auto _ : state) {
        // The mask 7 fits exactly eight texts; adding one needs another way to wrap.
        sim.Parse(texts[i++ & 7]);
        sim.OnTimer();
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseCommands);

// User plus system time of all threads in the process, so a worker's time counts although another
// thread asks.
double ProcessCpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Processor share of the process over `seconds` of real time while only the
// measured worker runs (this thread sleeps).
double IdleCpuPercent(double seconds)
{
    double cpu0 = ProcessCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Divides by the time measured, since a sleep may overrun. For example, 0.015 s of processor
    // time over 3 s gives 0.5.
    return 100.0 * (ProcessCpuSeconds() - cpu0) / real;
}

void BM_MailboxWorkerIdleCpu(benchmark::State& state)
{
    std::string ns = "simcore-bench-" + std::to_string(getpid());
    // Set before the worker exists, so the variable is in place when its thread starts; the
    // process id keeps the value distinct between concurrent runs.
    setenv("VORLANE_IPC_NAMESPACE", ns.c_str(), 1);
    CSimQylThread worker;
    worker.Start();
    // Keeps the worker's first 300 ms out of the measuring window.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double percent = 0;
    for (auto _ : state)
        percent = IdleCpuPercent(3.0);
    // The processor time is process-wide, so a worker left running would add to the next
    // benchmark's figure.
    worker.Stop(1);
    if (worker.MailboxFailed())
        state.SkipWithError("the mailbox could not be opened");
    state.counters["cpu_%"] = percent;
}
// One iteration is one 3 s window. Real time is used because the calling thread sleeps and takes
// almost no processor time itself.
BENCHMARK(BM_MailboxWorkerIdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PtyServiceIdleCpu(benchmark::State& state)
{
    CSimPtyService service;
    if (!service.Start(CSimPtyService::SOptions())) {
        state.SkipWithError(service.LastError().c_str());
        return;
    }
    double percent = 0;
    for (auto _ : state)
        percent = IdleCpuPercent(3.0);
    service.Stop();
    state.counters["cpu_%"] = percent;
}
BENCHMARK(BM_PtyServiceIdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
