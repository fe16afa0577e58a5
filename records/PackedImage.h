#pragma once
// The packed image form the wizard embeds: an 8-byte little-endian header
// (record count, text size) and the records back to back. Master images
// hold S-records (two type characters, n, n bytes); slave images hold
// Intel hex records (':' mark, n, n + 4 bytes). Decoding gives the record
// text the link engine streams, one CR LF line per record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One record as the packed image stores it.
//  master: type "S0".."S9"; bytes = address, data and checksum (n = size)
//  slave:  type ":";        bytes = offset high, low, record type, data,
//                           checksum (n = size - 4)
struct CPackedRecord {
    std::string type;
    std::vector<unsigned char> bytes;
};

class CPackedImage {
public:
    static constexpr size_t kHeaderSize = 8;         // bytes
    static constexpr unsigned kMaxMasterCount = 128;  // the unpack buffer holds 128 bytes
    static constexpr unsigned kMaxSlaveCount = 124;   // n + 4 bytes follow
    static constexpr size_t kSlavePrefixSize = 3;     // "@%02x", not counted by the text size

    // Unpacks an image into record text. Slave lines carry the channel
    // prefix "@%02x" (0 to 255). The header's text size must cover the text
    // (without the slave prefixes) and the header claim no more than the
    // image can hold (ClaimsFit); a record cut short, an oversized count,
    // an unknown record type or bytes too few to start a record fail the
    // whole image: nothing half-built is returned as good.
    static bool Decode(const unsigned char* data, size_t size, bool slave, int channel, std::string& text,
                       uint32_t& recordCount, uint32_t& textSize, size_t& recordsStored, std::string& error);

    // Reads the header only.
    static bool ReadHeader(const unsigned char* data, size_t size, uint32_t& recordCount, uint32_t& textSize,
                           std::string& error);

    // What a header may claim for an image of `imageSize` bytes: no more
    // records than its records could be, no more text than they could unpack
    // to, each with a small allowance above (the shipped master images
    // announce one record and 9 bytes more than they hold). A reader sizes
    // buffers by the header, so a claim beyond this is refused before
    // anything is allocated for it.
    static constexpr uint64_t kClaimAllowanceRecords = 64;
    static constexpr uint64_t kClaimAllowanceText = 4096;  // bytes
    static uint64_t MaxClaimedRecords(size_t imageSize, bool slave);
    static uint64_t MaxClaimedText(size_t imageSize, bool slave);
    static bool ClaimsFit(size_t imageSize, bool slave, uint64_t recordCount, uint64_t textSize, std::string& error);

    // Packs records. The header announces records.size() + announceExtra
    // records and a text size of the text plus padText bytes (the shipped
    // master images announce one record and 9 bytes more than they hold);
    // claims that ClaimsFit refuses are not written.
    static bool EncodeMaster(const std::vector<CPackedRecord>& records, uint32_t announceExtra, uint32_t padText,
                             std::vector<unsigned char>& image, std::string& error);
    static bool EncodeSlave(const std::vector<CPackedRecord>& records, uint32_t announceExtra, uint32_t padText,
                            std::vector<unsigned char>& image, std::string& error);

    // Text one record becomes, as the header's text size counts it.
    static size_t MasterLineSize(size_t n) { return 2 * n + 6; }
    static size_t SlaveLineSize(size_t n) { return 2 * n + 13; }

private:
    static bool Encode(const std::vector<CPackedRecord>& records, bool slave, uint32_t announceExtra,
                       uint32_t padText, std::vector<unsigned char>& image, std::string& error);
};
