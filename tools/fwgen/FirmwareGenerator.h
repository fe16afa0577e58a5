#pragma once
// Synthetic firmware in the shape of the shipped images: the same record
// counts, record types and record text sizes once packed, with data that
// looks like a firmware build (a vector table, code, a few sections).
// Deterministic: the same seed gives the same file, byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CImageShape {
    const char* fileName;  // kolv.s19, kolv_demo.s19, vusk.hex, vusk_demo.hex
    bool master;           // S3 data and one S7; else Intel hex data and one end-of-file record
    size_t records;        // records packed, the last one ending it (a master file adds an S0 header)
    size_t textSize;       // bytes of packed record text (2n + 6 or 2n + 13 per record)
    uint32_t baseAddress;
};

class CFirmwareGenerator {
public:
    static const std::vector<CImageShape>& ShippedShapes();

    // The seed of a variant's images, from its key ("fyx" gives the bytes of
    // "FYXFWN" high first): every key its own images, the same in every build.
    static uint64_t SeedFor(const std::string& variantKey);

    // Standard file text (CR LF lines) and the 16-bit sum of its data bytes.
    static bool Generate(const CImageShape& shape, uint64_t seed, std::string& text, uint16_t& dataSum,
                         std::string& error);

private:
    static std::vector<size_t> RecordLengths(size_t records, size_t dataBytes, size_t maxLength, size_t maxCut,
                                             bool spread, uint64_t& state);
};
