#pragma once
// Hexadecimal digits, read one way everywhere: records, replies, settings.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Value of one hexadecimal digit of either case; -1 for any other byte.
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `length` (1 to 8) digits at `pos`; false, `value` untouched, when the text
// is too short or one of them is no digit.
bool HexField(std::string_view text, size_t pos, size_t length, uint32_t& value);

// Digit pairs into bytes; false on an odd count or a non-digit.
bool HexBytes(std::string_view hex, std::vector<uint8_t>& out);
