// Building the record text of a full-size master image (25814 records,
// about 1.2 MB of text, the shipped record mix) and streaming it through
// record passes on a port that discards what it is given. Prints the peak
// resident memory at the end.
#include "link/InstrumentLink.h"
#include "records/PackedImage.h"
#include "foundation/LogFile.h"
#include "platform/Resources.h"
#include "transport/CommPort.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr size_t kRecords = 25814;  // as stored; the header announces one more

// 25812 S3 records of 16 data bytes, one of 8, and the S7 record: the text
// of the shipped master image, 1239024 bytes, 9 fewer than its header says.
std::vector<unsigned char> MakeMasterImage()
{
    std::vector<CPackedRecord> records;
    records.reserve(kRecords);
    uint32_t address = 0x00010000;
    for (size_t i = 0; i + 1 < kRecords; ++i) {
        unsigned data = i + 2 < kRecords ? 16 : 8;
        CPackedRecord r{"S3", {}};
        for (int b = 3; b >= 0; --b)
            r.bytes.push_back(static_cast<unsigned char>(address >> (8 * b)));
        for (unsigned d = 0; d < data; ++d)
            r.bytes.push_back(static_cast<unsigned char>((i * 131 + d * 7) & 0xFF));
        unsigned sum = static_cast<unsigned>(r.bytes.size() + 1);
        for (unsigned char c : r.bytes)
            sum += c;
        r.bytes.push_back(static_cast<unsigned char>(~sum));
        records.push_back(std::move(r));
        address += data;
    }
    records.push_back({"S7", {0x00, 0x01, 0x00, 0x00, 0xED}});
    std::vector<unsigned char> image;
    std::string error;
    if (!CPackedImage::EncodeMaster(records, 1, 9, image, error)) {
        std::fprintf(stderr, "cannot make the master image: %s\n", error.c_str());
        std::exit(1);
    }
    return image;
}

const std::vector<unsigned char>& Image()
{
    static const std::vector<unsigned char> image = [] {
        std::vector<unsigned char> bytes = MakeMasterImage();
        bytes.push_back(0);
        return bytes;
    }();
    return image;
}

void RegisterImage()
{
    static const CResourceRegistrar reg("BENCH", "FLASH", Image().data(), Image().size() - 1);
}

int NullWrite(CommPort* port, const char*, unsigned count)
{
    port->dwCount = count;
    return COMM_SUCCESS;
}
int NullEmpty(CommPort*) { return 0; }
int NullFree(CommPort*) { return 1024; }
int NullRead(CommPort* port, char*, unsigned)
{
    port->dwCount = 0;
    return COMM_BUFFER_EMPTY;
}

class CBenchLink : public CInstrumentLink {
public:
    void AttachPort(CommPort* port) { m_pPort = port; }
    ~CBenchLink() override { m_pPort = nullptr; }
};

void BM_BuildMasterRecordText(benchmark::State& state)
{
    RegisterImage();
    CBenchLink link;
    for (auto _ : state) {
        if (!link.BuildSRecordLines("BENCH", "FLASH")) {
            state.SkipWithError(link.GetLastBuildError().c_str());
            break;
        }
        benchmark::DoNotOptimize(link.GetRecordCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1239033);
    state.counters["records"] = static_cast<double>(kRecords);
}
BENCHMARK(BM_BuildMasterRecordText)->Unit(benchmark::kMillisecond);

// One whole master stream: 25814 record passes and the pass that finds the
// image exhausted.
void BM_MasterRecordPassesNullPort(benchmark::State& state)
{
    RegisterImage();
    CommPort* port = AllocatePort();
    InitPort(port);
    static const CommPortOps kOps = {
        .TxFree = &NullFree,
        .TxUsed = &NullEmpty,
        .RxUsed = &NullEmpty,
        .ClearTx = &NullEmpty,
        .WriteBlock = &NullWrite,
        .ReadBlock = &NullRead,
    };
    SetPortOps(port, kOps);
    CBenchLink link;
    link.AttachPort(port);
    size_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        link.Reset();
        if (!link.BuildSRecordLines("BENCH", "FLASH")) {
            state.SkipWithError(link.GetLastBuildError().c_str());
            break;
        }
        link.StartRecordStream();
        state.ResumeTiming();
        size_t streamPasses = 0;
        while (!link.IsIdle() && streamPasses <= kRecords) {
            link.SendStep();
            ++streamPasses;
        }
        passes += streamPasses;
        if (!link.IsIdle() || link.GetLinesSent() != static_cast<int>(kRecords)) {
            state.SkipWithError("the stream did not send every line once");
            break;
        }
    }
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
    link.AttachPort(nullptr);
    FreePort(port);
}
BENCHMARK(BM_MasterRecordPassesNullPort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The passes log their progress; keep that log out of the user's folders.
    char pattern[] = "/tmp/vorlane-bench-link-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir)
        g_Log.SetDefaultPath(std::string(dir) + "/Bench_Log.txt");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld KiB (image %zu bytes)\n", usage.ru_maxrss, Image().size() - 1);

    g_Log.Close();
    if (dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
