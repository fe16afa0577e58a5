#pragma once
// SHA-256 of a block of bytes, the same on every system (run records name
// the firmware images they sent by it).
#include <cstddef>
#include <cstdint>
#include <string>

class CSha256 {
public:
    CSha256();
    void Update(const void* data, size_t size);
    // The digest as 64 lower-case hexadecimal digits; the object is spent.
    std::string FinishHex();

    static std::string Hex(const void* data, size_t size);

private:
    void Block(const uint8_t* p);
    uint32_t m_h[8];
    uint8_t m_buffer[64];
    size_t m_nBuffered = 0;
    uint64_t m_nTotal = 0;  // bytes
};
