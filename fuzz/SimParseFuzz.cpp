// The simulated instrument's interpreter and record check, in both master
// modes and during downloads. Parse never answers by itself, each timer step
// writes at most one line, the modes and the download stay in their ranges,
// record data lands only inside the work buffer (ASan watches the rest), and
// a refused record keeps its text apart from the trimmed line end; the
// same with a fault list of the input's own.
#include "FuzzCheck.h"
#include "platform/Hex.h"
#include "simulator/SimFaultFilter.h"
#include "simulator/SimQylWnd.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class CCountingSink : public ISimLineSink {
public:
    void WriteReply(const std::string&) override { ++lines; }
    void WriteBytes(const std::string&) override { ++lines; }
    unsigned lines = 0;
};

struct SSetup {
    const char* erase;
    const char* download;
};
// RAM-monitor downloads 2 to 9 (target 1 is the flash monitor's).
const SSetup kDownloads[] = {
    {"erase:kolv:target\r\n", "download:kolv:target\r\n"}, {"erase:kolv:wfrm\r\n", "download:kolv:wfrm\r\n"},
    {"erase:vusk:ram\r\n", "download:vusk:rmon\r\n"},       {"erase:vusk:target\r\n", "download:vusk:target\r\n"},
    {"erase:zib:ram\r\n", "download:zib:rmon\r\n"},         {"erase:zib:target\r\n", "download:zib:target\r\n"},
    {"erase:ulv:ram\r\n", "download:ulv:rmon\r\n"},         {"erase:ulv:target\r\n", "download:ulv:target\r\n"},
};

uint32_t BaseOf(const CSimQylWnd& w)
{
    using B = CSimQylWnd;
    switch (w.DownloadTarget()) {
    case 1: return w.BoardTable(B::KOLV).dwRamStart;
    case 2: return w.BoardTable(B::KOLV).dwTargetStart;
    case 3: return w.BoardTable(B::KOLV).dwWfrmStart;
    case 4: return w.BoardTable(B::VUSK).dwRamStart;
    case 5: return w.BoardTable(B::VUSK).dwTargetStart;
    case 6: return w.BoardTable(B::ZIB).dwRamStart;
    case 7: return w.BoardTable(B::ZIB).dwTargetStart;
    case 8: return w.BoardTable(B::ULV).dwRamStart;
    case 9: return w.BoardTable(B::ULV).dwTargetStart;
    default: return 0;
    }
}

uint32_t HexAt(const std::string& s, size_t pos, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 4 | static_cast<uint32_t>(HexDigit(s[pos + i]));
    return v;
}

void CheckState(const CSimQylWnd& w)
{
    FUZZ_CHECK(w.MasterMode() == 100 || w.MasterMode() == 120);
    FUZZ_CHECK(w.VuskMode() == 200 || w.VuskMode() == 210 || w.VuskMode() == 220);
    const int zib = w.ZibMode();
    FUZZ_CHECK(zib == 300 || zib == 310 || zib == 320 || zib == 410 || zib == 420);
    const int ulv = w.UlvMode();
    FUZZ_CHECK(ulv == 400 || ulv == 410 || ulv == 420);
    FUZZ_CHECK(w.DownloadActive() == 0 || w.DownloadActive() == 1);
    if (w.DownloadActive())
        FUZZ_CHECK(w.DownloadTarget() >= 1 && w.DownloadTarget() <= 9);
    else
        FUZZ_CHECK(w.DownloadTarget() == 0);
    FUZZ_CHECK(w.ReplyState() >= 0 && w.ReplyState() <= 82);
    if (w.HasWorkBuffer())
        FUZZ_CHECK(!w.WorkBuffer().empty());
    const SSimSnapshot s = w.GetSnapshot();
    FUZZ_CHECK(s.nRecordsRefused <= s.nRecordsTaken);
}

// One record check on a buffer of the input's choosing.
void CheckRecord(CSimQylWnd& w, const std::string& original, size_t bufferSize, unsigned char fill)
{
    std::vector<unsigned char> before(bufferSize, fill);
    // A heap block of exactly this size, so ASan sees any byte beyond it.
    unsigned char* buffer = bufferSize ? new unsigned char[bufferSize] : nullptr;
    if (buffer)
        std::memcpy(buffer, before.data(), bufferSize);
    std::string line = original;
    const uint32_t base = BaseOf(w);
    const int ok = w.ValidateSRecord(line, buffer, bufferSize);

    std::string trimmed = original;
    while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n'))
        trimmed.pop_back();
    if (!ok)
        FUZZ_CHECK(line == trimmed);
    FUZZ_CHECK(line == trimmed || line == original);

    // Where bytes may have changed: only an S3 record's data at its offset.
    size_t lo = 0, hi = 0;
    bool stored = ok && w.ReplyState() == 66 && line.size() >= 12 && line[0] == 'S' && line[1] == '3' &&
                  original.find(":0") == std::string::npos && original.find(":1") == std::string::npos;
    if (stored) {
        const uint32_t count = HexAt(line, 2, 2);
        const uint32_t address = HexAt(line, 4, 8);
        const size_t bytes = count - 5;
        lo = address - base;
        hi = lo + bytes;
        FUZZ_CHECK(bytes == 0 || (address >= base && hi <= bufferSize));
        for (size_t i = 0; i < bytes; ++i)
            FUZZ_CHECK(buffer[lo + i] == HexAt(line, 12 + 2 * i, 2));
    }
    for (size_t i = 0; i < bufferSize; ++i)
        if (i < lo || i >= hi)
            FUZZ_CHECK(buffer[i] == before[i]);
    delete[] buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput in(data, size);
    CCountingSink sink;
    CSimFaultFilter filter(&sink);
    filter.SetFaults(CSimFaults());
    CSimQylWnd w(&filter);
    FUZZ_CHECK(w.HasConfiguration());

    auto parse = [&](const std::string& text) {
        const unsigned before = sink.lines;
        if (filter.Take(text))
            w.Parse(text);
        FUZZ_CHECK(sink.lines == before);  // answers come only from the timer
        CheckState(w);
    };
    bool faulty = false;  // with faults a step may also write a held line
    auto step = [&] {
        const unsigned before = sink.lines;
        filter.Step();
        w.OnTimer(1);
        FUZZ_CHECK(faulty || sink.lines - before <= 1);
        CheckState(w);
    };

    const unsigned setup = in.Byte();
    if (setup & 0x80) {
        // A fault list of the input's own: whatever it says, a list that
        // parses is taken and one that does not changes nothing.
        const std::string text = in.Bytes(in.Byte());
        CSimFaults faults;
        faults.nStopAfterRecords = 7;
        std::string error;
        if (faults.Parse(text, error)) {
            FUZZ_CHECK(error.empty());
            filter.SetFaults(faults);
            faulty = faults.Any();
        } else {
            FUZZ_CHECK(!error.empty() && faults.nStopAfterRecords == 7 && faults.rules.empty());
        }
    }
    switch (setup % 4) {
    case 0:
        break;  // boot loader, master mode 100
    case 1:    // flash-monitor download into the erased RAM
        parse("e\r\n");
        step();
        parse("l\r\n");
        step();
        FUZZ_CHECK(w.DownloadActive() && w.DownloadTarget() == 1);
        break;
    default: {  // RAM monitor, master mode 120
        parse("g\r\n");
        for (int i = 0; i < 8; ++i)
            step();
        FUZZ_CHECK(w.MasterMode() == 120);
        if (setup % 4 == 3) {
            const SSetup& d = kDownloads[(setup >> 2) % 8];
            parse(d.erase);
            step();
            parse(d.download);
            step();
            FUZZ_CHECK(w.DownloadActive());
        }
        break;
    }
    }

    while (!in.Empty()) {
        const unsigned op = in.Byte();
        std::string text = in.Bytes(in.Byte());
        if (op & 0x80) {
            // The record check on its own, on a buffer of up to 255 bytes.
            CheckRecord(w, text, op & 0x3F ? (op & 0x3F) * 4 - 1 : 0, static_cast<unsigned char>(op));
            CheckState(w);
            continue;
        }
        if (op == 0x7F) {
            w.PowerCycle();
            CheckState(w);
            continue;
        }
        parse(text);
        for (unsigned i = 0; i < (op & 3); ++i)
            step();
    }
    return 0;
}
