/*
 * Parses hexadecimal text through HexDigit, collecting the result locally and handing it over only
 * after the last digit has proved valid.
 */
#include "platform/Hex.h"

bool HexField(std::string_view text, size_t pos, size_t length, uint32_t& value)
{
    // Testing pos first keeps the subtraction from wrapping below zero. Eight digits fill the 32
    // bits of the value.
    if (length == 0 || length > 8 || pos > text.size() || text.size() - pos < length)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        const int d = HexDigit(text[pos + i]);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

bool HexBytes(std::string_view hex, std::vector<uint8_t>& out)
{
    if (hex.size() % 2 != 0)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    // A failed parse has returned by now, leaving out as it was. Empty text succeeds and empties
    // it.
    out = std::move(bytes);
    return true;
}
