#pragma once
// SHA-256 (FIPS 180-4), for the salted password record; no crypto library
// is part of the build.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CSha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    CSha256();
    void Update(const void* data, size_t size);
    void Update(const std::string& text) { Update(text.data(), text.size()); }
    Digest Final();  // the object starts over afterwards

    static Digest Hash(const std::string& data);
    static std::string Hex(const uint8_t* data, size_t size);  // lower-case
    static std::string Hex(const Digest& d) { return Hex(d.data(), d.size()); }

private:
    void Block(const uint8_t* p);
    void Restart();

    uint32_t m_h[8];
    uint8_t m_buffer[64];
    size_t m_nBuffered;
    uint64_t m_nTotal;  // bytes
};
