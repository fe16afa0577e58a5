/*
 * Gathers serial bytes and cuts them from the front into units. Feed appends bytes and stamps
 * their time; Next either hands out one unit through Take or returns false to wait for more bytes
 * or for time to pass. One stamp covers all pending bytes, so new input restarts the quiet time
 * for older bytes too. Callers repeat Next until it returns false, then use MsUntilDue to learn
 * when to ask again, with the same clock throughout.
 */
#include "simulator/SimLineSplitter.h"

#include "platform/Deadline.h"
#include "platform/Hex.h"

namespace {

const char SOH = 0x01;
const char ETX = 0x03;

}  // namespace

void CSimLineSplitter::Feed(const char* data, size_t size, uint32_t now)
{
    if (size == 0)
        return;
    m_strPending.append(data, size);
    m_dwLastByte = now;
}

bool CSimLineSplitter::Take(size_t length, Kind kind, std::string& unit, Kind& out)
{
    unit.assign(m_strPending, 0, length);
    m_strPending.erase(0, length);
    out = kind;
    // Set after "abc\r", not after "abc\r\n", so Next drops a late LF instead of giving it out as
    // text.
    m_bAfterCr = !unit.empty() && unit.back() == '\r';
    return true;
}

bool CSimLineSplitter::Next(std::string& unit, Kind& kind, uint32_t now)
{
    if (m_bAfterCr && !m_strPending.empty() && m_strPending[0] == '\n') {
        // The LF of a CR LF that came in after its CR was given out.
        m_strPending.erase(0, 1);
        m_bAfterCr = false;
    }
    const size_t size = m_strPending.size();
    if (size == 0)
        return false;
    const bool quiet = TicksElapsed(now, m_dwLastByte, m_dwQuiet);
    const char first = m_strPending[0];

    if (first == ETX)
        return Take(1, LINE_CLEAR, unit, kind);

    if (first == SOH) {
        if (size == 1)
            return quiet ? Take(1, TEXT, unit, kind) : false;
        if (m_strPending[1] == ETX) {
            if (size == 2)
                return quiet ? Take(2, TEXT, unit, kind) : false;
            if (m_strPending[2] == SOH)
                return Take(3, BREAK_IN, unit, kind);
            return Take(1, TEXT, unit, kind);  // a stray SOH
        }
        size_t i = 1;
        while (i < size && i <= kMaxFrame && HexDigit(m_strPending[i]) >= 0)
            ++i;
        if (i > 1 && i < size && i <= kMaxFrame && m_strPending[i] == ETX)
            return Take(i + 1, BOOT_FRAME, unit, kind);
        // Only a digit run that reaches the end of the pending bytes within the limit can still
        // become a frame; it waits below.
        if (i == 1 || i < size || i > kMaxFrame)
            return Take(1, TEXT, unit, kind);  // not a frame: a stray SOH
        return quiet ? Take(size, TEXT, unit, kind) : false;
    }

    const size_t end = m_strPending.find_first_of("\r\x01\x03");
    if (end != std::string::npos && end < kMaxUnit) {
        if (m_strPending[end] != '\r')
            return Take(end, TEXT, unit, kind);  // a control byte starts its own unit
        if (end + 1 < size)
            return Take(end + 1 + (m_strPending[end + 1] == '\n' ? 1 : 0), TEXT, unit, kind);
        // With the CR last, its LF may still be on the way, so the line is held for kLfGrace.
        return TicksElapsed(now, m_dwLastByte, kLfGrace) ? Take(end + 1, TEXT, unit, kind) : false;
    }
    if (size >= kMaxUnit)
        return Take(kMaxUnit, TEXT, unit, kind);
    return quiet ? Take(size, TEXT, unit, kind) : false;
}

int32_t CSimLineSplitter::MsUntilDue(uint32_t now) const
{
    if (m_strPending.empty())
        return -1;
    const uint32_t wait = m_strPending.back() == '\r' ? kLfGrace : m_dwQuiet;
    // The unsigned difference survives a clock wrap. With a wait of 200, 50 ms of silence leave
    // 150, and 250 ms give 0.
    const int32_t left = static_cast<int32_t>(wait) - static_cast<int32_t>(now - m_dwLastByte);
    return left > 0 ? left : 0;
}

bool CSimLineSplitter::IsSlaveBootFrame(const std::string& unit, int* channel)
{
    if (unit.size() != 8 || unit[0] != SOH || unit[7] != ETX)
        return false;
    unsigned value[3] = {0, 0, 0};
    for (int pair = 0; pair < 3; ++pair) {
        int hi = HexDigit(unit[1 + 2 * pair]);
        int lo = HexDigit(unit[2 + 2 * pair]);
        if (hi < 0 || lo < 0)
            return false;
        value[pair] = static_cast<unsigned>(hi * 16 + lo);
    }
    // The sum runs over the character codes, not the digit values: "020A" gives 30+32+30+41 = D3
    // hex, so the frame for channel 2 carries "D3".
    unsigned sum = 0;
    for (int i = 1; i <= 4; ++i)
        sum += static_cast<unsigned char>(unit[i]);
    if (value[1] != 0x0A || (sum & 0xFF) != value[2])
        return false;
    if (channel)
        *channel = static_cast<int>(value[0]);
    return true;
}
