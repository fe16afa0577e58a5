#pragma once
// Cuts the byte stream of a serial line into the units the instrument acts
// on, as its receiver does:
//   - text ends at CR; an LF right after the CR belongs to it;
//   - SOH ETX SOH (the flash-monitor break-in) is one unit;
//   - SOH, hex digits, ETX (a slave boot frame) is one unit;
//   - a lone ETX (the line clear before a frame) is one unit;
//   - a control byte SOH or ETX also ends text that stands before it;
//   - bytes that stay unfinished for the quiet time are one unit
//     (a command sent with no line end);
//   - text never grows past kMaxUnit bytes without being cut.
#include <cstddef>
#include <cstdint>
#include <string>

class CSimLineSplitter {
public:
    enum Kind { TEXT, BREAK_IN, BOOT_FRAME, LINE_CLEAR };

    static constexpr size_t kMaxUnit = 2047;    // bytes, as much as the mailbox carries
    static constexpr uint32_t kLfGrace = 20;    // ms an LF may follow its CR
    static constexpr size_t kMaxFrame = 16;     // bytes between SOH and ETX

    explicit CSimLineSplitter(uint32_t quietMs = 200) : m_dwQuiet(quietMs) {}

    void Feed(const char* data, size_t size, uint32_t now);
    // The next complete unit at clock time `now`; false when none yet.
    bool Next(std::string& unit, Kind& kind, uint32_t now);
    // Clock milliseconds until an unfinished unit is given up waiting for
    // (then Next delivers it); -1 when nothing is pending.
    int32_t MsUntilDue(uint32_t now) const;
    bool HasPending() const { return !m_strPending.empty(); }
    void Clear()
    {
        m_strPending.clear();
        m_bAfterCr = false;
    }

    // True for SOH hh hh cc ETX with cc the byte sum of the four digits,
    // as a slave boot command (code 0A) for channel *channel.
    static bool IsSlaveBootFrame(const std::string& unit, int* channel = nullptr);

private:
    bool Take(size_t length, Kind kind, std::string& unit, Kind& out);

    uint32_t m_dwQuiet;     // ms
    uint32_t m_dwLastByte = 0;
    std::string m_strPending;
    bool m_bAfterCr = false;  // the last unit ended in CR without its LF
};
