// The pseudo-terminal instrument's receiver fed arbitrary bytes at
// arbitrary times. Nothing is lost or invented: the units given out, in
// order, are the bytes received, less only an LF that followed a unit's
// closing CR; each unit has the shape its kind says; and once the line
// rests, every byte has been given out.
#include "FuzzCheck.h"
#include "simulator/SimLineSplitter.h"

#include <cstdint>
#include <string>

namespace {

void CheckUnit(const std::string& unit, CSimLineSplitter::Kind kind)
{
    FUZZ_CHECK(!unit.empty());
    switch (kind) {
    case CSimLineSplitter::BREAK_IN:
        FUZZ_CHECK(unit == "\x01\x03\x01");
        break;
    case CSimLineSplitter::LINE_CLEAR:
        FUZZ_CHECK(unit == "\x03");
        break;
    case CSimLineSplitter::BOOT_FRAME:
        FUZZ_CHECK(unit.size() >= 3 && unit.size() <= CSimLineSplitter::kMaxFrame + 1);
        FUZZ_CHECK(unit.front() == '\x01' && unit.back() == '\x03');
        FUZZ_CHECK(unit.find_first_not_of("0123456789abcdefABCDEF", 1) == unit.size() - 1);
        break;
    case CSimLineSplitter::TEXT: {
        FUZZ_CHECK(unit.size() <= CSimLineSplitter::kMaxUnit + 1);  // CR LF may close a full piece
        // Control bytes only at the front; a CR only as the unit's end.
        FUZZ_CHECK(unit.find_first_of("\x01\x03", 1) == std::string::npos || unit[0] == '\x01');
        const size_t cr = unit.find('\r');
        if (cr != std::string::npos)
            FUZZ_CHECK(cr == unit.size() - 1 || (cr == unit.size() - 2 && unit.back() == '\n'));
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput in(data, size);
    const uint32_t quiet = 20 + in.Byte();  // ms
    CSimLineSplitter splitter(quiet);
    uint32_t now = static_cast<uint32_t>(in.Byte()) << 24;  // also across the wrap of the tick
    std::string fed;
    size_t given = 0;      // bytes of `fed` given out or dropped
    bool afterCr = false;  // the last unit given out ended in CR

    auto drain = [&] {
        std::string unit;
        CSimLineSplitter::Kind kind;
        for (int guard = 0;; ++guard) {
            FUZZ_CHECK(guard < 100000);
            // The one byte the receiver may drop: an LF first in line
            // after a unit that ended in CR.
            if (afterCr && given < fed.size()) {
                if (fed[given] == '\n')
                    ++given;
                afterCr = false;
            }
            if (!splitter.Next(unit, kind, now))
                break;
            CheckUnit(unit, kind);
            FUZZ_CHECK(fed.compare(given, unit.size(), unit) == 0);
            given += unit.size();
            afterCr = unit.back() == '\r';
        }
    };

    while (!in.Empty()) {
        now += in.Byte() % 64 == 63 ? 1000 : in.Byte() % 32;  // ms
        const std::string bytes = in.Bytes(in.Byte() % 64);
        splitter.Feed(bytes.data(), bytes.size(), now);
        fed += bytes;
        drain();
        const int32_t due = splitter.MsUntilDue(now);
        FUZZ_CHECK(due >= -1);
        FUZZ_CHECK(due == -1 || splitter.HasPending());
    }
    now += quiet + 1000;
    drain();
    FUZZ_CHECK(!splitter.HasPending());
    FUZZ_CHECK(given == fed.size());
    return 0;
}
