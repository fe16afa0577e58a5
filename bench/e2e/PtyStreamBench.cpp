// Streams a master image of 2000 records at 115200 baud to qylsim-pty in
// real time, through the COM driver and the link thread, and compares the
// time per record with the protocol's floor: the link thread sends one
// record line per cycle and waits 10 ms after each (a pseudo-terminal does
// not enforce the baud rate, so the line itself costs next to nothing).
//
//   bench_e2e_pty_stream [records] [runs]
#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "records/PackedImage.h"
#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "transport/ComPort.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// `count` S3 records of 16 data bytes, the last an S7.
std::vector<unsigned char> MakeImage(size_t count)
{
    std::vector<CPackedRecord> records;
    uint32_t address = 0x00010000;
    for (size_t i = 0; i + 1 < count; ++i) {
        CPackedRecord r{"S3", {}};
        for (int b = 3; b >= 0; --b)
            r.bytes.push_back(static_cast<unsigned char>(address >> (8 * b)));
        for (unsigned d = 0; d < 16; ++d)
            r.bytes.push_back(static_cast<unsigned char>((i * 131 + d * 7) & 0xFF));
        unsigned sum = static_cast<unsigned>(r.bytes.size() + 1);
        for (unsigned char c : r.bytes)
            sum += c;
        r.bytes.push_back(static_cast<unsigned char>(~sum));
        records.push_back(std::move(r));
        address += 16;
    }
    records.push_back({"S7", {0x00, 0x01, 0x00, 0x00, 0xED}});
    std::vector<unsigned char> image;
    std::string error;
    if (!CPackedImage::EncodeMaster(records, 0, 0, image, error)) {
        std::fprintf(stderr, "cannot make the image: %s\n", error.c_str());
        std::exit(1);
    }
    image.push_back(0);
    return image;
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t records = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (std::getenv("VORLANE_SPEEDUP")) {
        std::fprintf(stderr, "run without VORLANE_SPEEDUP: this measures real time\n");
        return 2;
    }
    char tmpl[] = "/tmp/vorlane-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    setenv("VORLANE_IPC_NAMESPACE", ("bench-" + std::to_string(getpid())).c_str(), 1);

    const std::string link = dir + "/tty";
    pid_t sim = fork();
    if (sim == 0) {
        execl(BENCH_QYLSIM_PTY, BENCH_QYLSIM_PTY, "--link", link.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!WaitFor([&] { return std::filesystem::exists(link); }, 5000)) {
        std::fprintf(stderr, "qylsim-pty did not start\n");
        return 1;
    }

    static std::vector<unsigned char> image = MakeImage(records);
    static CResourceRegistrar reg("KOLV", "FLASH", image.data(), image.size() - 1);
    SetProfileApplication("Tarvell", "VorlaneFyx");
    g_Log.SetDefaultPath(dir + "/state/bench_Log.txt");
    Profile().WriteString("Settings", "COM1 Device", link);
    for (int i = 2; i <= 6; ++i)
        Profile().WriteString("Settings", Format("COM%d Device", i).c_str(), dir + "/none");
    g_pfnOpenPort = &OpenComPort;
    g_InstrumentLink.SetPortNumber(0);
    g_InstrumentLink.SetSpeed(115200);
    g_LinkThread.Start();
    if (!WaitFor([] { return g_InstrumentLink.IsOpen() != 0; }, 5000)) {
        std::fprintf(stderr, "the COM driver could not open %s\n", link.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the link thread's settle time

    const double floorMs = CLinkThread::kCycleWait;
    const double lineChars = static_cast<double>(CPackedImage::MasterLineSize(21));  // S3 with 16 data bytes, CR
    const double lineMs = lineChars * 10.0 / 115200.0 * 1000.0;  // 10 bits per character
    std::printf("master stream over a pseudo-terminal at 115200 baud, %zu records, %d runs\n", records, runs);
    std::printf("floor: one record per link cycle, %.1f ms wait per cycle (the line itself would take %.2f ms "
                "at 115200 baud)\n", floorMs, lineMs);
    std::vector<double> perRecord;
    for (int run = 0; run < runs; ++run) {
        g_InstrumentLink.Reset();
        if (!g_InstrumentLink.StartMasterDownload()) {
            std::fprintf(stderr, "image: %s\n", g_InstrumentLink.GetLastBuildError().c_str());
            return 1;
        }
        if (!WaitFor([] { return g_InstrumentLink.IsIdle() != 0; }, 25000)) {
            std::fprintf(stderr, "no answer to the start of the download\n");
            return 1;
        }
        auto start = std::chrono::steady_clock::now();
        g_InstrumentLink.StartRecordStream();
        if (!WaitFor([] { return g_InstrumentLink.IsIdle() != 0; }, 600000)) {
            std::fprintf(stderr, "the stream did not end\n");
            return 1;
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        int sent = g_InstrumentLink.GetLinesSent();
        double each = ms / sent;
        perRecord.push_back(each);
        std::printf("run %d: %d records in %.0f ms: %.3f ms per record, %.3f x the floor\n", run + 1, sent, ms, each,
                    each / floorMs);
    }
    std::sort(perRecord.begin(), perRecord.end());
    double median = perRecord[perRecord.size() / 2];
    std::printf("median: %.3f ms per record against a floor of %.1f ms: ratio %.3f (overhead %.3f ms per record)\n",
                median, floorMs, median / floorMs, median - floorMs);
    g_LinkThread.Stop(1);
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    std::filesystem::remove_all(dir);
    return 0;
}
