#include "records/PackedImage.h"

#include "platform/Format.h"

#include <algorithm>
#include <limits>

namespace {

const char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& text, unsigned char byte)
{
    // High digit first: 0x3C gives "3C".
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
}

uint32_t ReadLE32(const unsigned char* p)
{
    // Each byte is widened before its shift, because p[3] << 24 in a plain int could run into the
    // sign bit. The bytes 15 00 00 00 (hex) give 21.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteLE32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Accepts S4 as well, which the text reader refuses.
bool IsMasterType(unsigned char c0, unsigned char c1) { return c0 == 'S' && c1 >= '0' && c1 <= '9'; }

}  // namespace

// A null pointer counts as an image of no bytes. On failure both counts keep their old values.
bool CPackedImage::ReadHeader(const unsigned char* data, size_t size, uint32_t& recordCount, uint32_t& textSize,
                              std::string& error)
{
    if (!data || size < kHeaderSize) {
        error = Format("image of %zu bytes is shorter than its 8-byte header", data ? size : size_t{0});
        return false;
    }
    recordCount = ReadLE32(data);
    textSize = ReadLE32(data + 4);
    return true;
}

// The smallest record is a master record with no bytes (3 bytes packed,
// 6 of text) or a slave record with no data (6 bytes packed, 13 of text);
// larger records unpack to no more than twice their packed size.
uint64_t CPackedImage::MaxClaimedRecords(size_t imageSize, bool slave)
{
    const uint64_t body = imageSize > kHeaderSize ? imageSize - kHeaderSize : 0;
    return body / (slave ? 6 : 3) + kClaimAllowanceRecords;
}

uint64_t CPackedImage::MaxClaimedText(size_t imageSize, bool slave)
{
    const uint64_t body = imageSize > kHeaderSize ? imageSize - kHeaderSize : 0;
    return (slave ? (13 * body + 5) / 6 : 2 * body) + kClaimAllowanceText;
}

bool CPackedImage::ClaimsFit(size_t imageSize, bool slave, uint64_t recordCount, uint64_t textSize, std::string& error)
{
    const size_t body = imageSize > kHeaderSize ? imageSize - kHeaderSize : 0;
    if (recordCount > MaxClaimedRecords(imageSize, slave)) {
        error = Format("header announces %llu records, more than the %zu bytes of records can hold (at most %llu)",
                       static_cast<unsigned long long>(recordCount), body,
                       static_cast<unsigned long long>(MaxClaimedRecords(imageSize, slave)));
        return false;
    }
    if (textSize > MaxClaimedText(imageSize, slave)) {
        error = Format("header text size %llu is more than the %zu bytes of records can unpack to (at most %llu)",
                       static_cast<unsigned long long>(textSize), body,
                       static_cast<unsigned long long>(MaxClaimedText(imageSize, slave)));
        return false;
    }
    return true;
}

bool CPackedImage::Decode(const unsigned char* data, size_t size, bool slave, int channel, std::string& text,
                          uint32_t& recordCount, uint32_t& textSize, size_t& recordsStored, std::string& error)
{
    text.clear();
    recordsStored = 0;
    if (!ReadHeader(data, size, recordCount, textSize, error) || !ClaimsFit(size, slave, recordCount, textSize, error))
        return false;
    if (slave && (channel < 0 || channel > 0xFF)) {
        error = Format("channel %d does not fit the two-digit record prefix", channel);
        return false;
    }
    const std::string prefix = slave ? Format("@%02x", channel) : std::string();

    std::string out;
    size_t counted = 0;  // text bytes the header's text size covers
    size_t pos = kHeaderSize;
    const size_t lead = slave ? 2 : 3;  // mark and n, or two type characters and n
    while (pos < size) {
        const size_t offset = pos;
        if (size - pos < lead) {
            error = Format("%zu trailing byte(s) at offset %zu cannot start a record", size - pos, offset);
            return false;
        }
        size_t n;
        size_t body;
        if (slave) {
            if (data[pos] != ':') {
                error = Format("record %zu at offset %zu does not start with the record mark ':' (0x%02X)",
                               recordsStored + 1, offset, data[pos]);
                return false;
            }
            n = data[pos + 1];
            if (n > kMaxSlaveCount) {
                error = Format("record %zu at offset %zu has data length %zu, above the limit of %u",
                               recordsStored + 1, offset, n, kMaxSlaveCount);
                return false;
            }
            body = n + 4;
        } else {
            if (!IsMasterType(data[pos], data[pos + 1])) {
                error = Format("record %zu at offset %zu has no S-record type (0x%02X 0x%02X)", recordsStored + 1,
                               offset, data[pos], data[pos + 1]);
                return false;
            }
            n = data[pos + 2];
            if (n > kMaxMasterCount) {
                error = Format("record %zu at offset %zu has byte count %zu, above the limit of %u",
                               recordsStored + 1, offset, n, kMaxMasterCount);
                return false;
            }
            body = n;
        }
        pos += lead;
        if (size - pos < body) {
            error = Format("record %zu at offset %zu is truncated: %zu byte(s) announced, %zu left",
                           recordsStored + 1, offset, body, size - pos);
            return false;
        }
        if (slave) {
            out += prefix;
            out.push_back(':');
        } else {
            out.push_back(static_cast<char>(data[offset]));
            out.push_back(static_cast<char>(data[offset + 1]));
        }
        AppendHex(out, static_cast<unsigned char>(n));
        for (size_t i = 0; i < body; ++i)
            AppendHex(out, data[pos + i]);
        out += "\r\n";
        pos += body;
        counted += slave ? SlaveLineSize(n) : MasterLineSize(n);
        ++recordsStored;
    }
    if (recordsStored == 0) {
        error = "image holds no records";
        return false;
    }
    if (counted > textSize) {
        error = Format("header text size %u is too small for the %zu bytes of record text", textSize, counted);
        return false;
    }
    text.swap(out);
    return true;
}

bool CPackedImage::Encode(const std::vector<CPackedRecord>& records, bool slave, uint32_t announceExtra,
                          uint32_t padText, std::vector<unsigned char>& image, std::string& error)
{
    image.clear();
    std::vector<unsigned char> out(kHeaderSize, 0);
    uint64_t text = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const CPackedRecord& r = records[i];
        if (slave) {
            if (r.type != ":") {
                error = Format("record %zu: slave records carry the mark ':'", i + 1);
                return false;
            }
            if (r.bytes.size() < 4 || r.bytes.size() - 4 > kMaxSlaveCount) {
                error = Format("record %zu: %zu bytes do not form a slave record of 0 to %u data bytes", i + 1,
                               r.bytes.size(), kMaxSlaveCount);
                return false;
            }
            out.push_back(':');
            out.push_back(static_cast<unsigned char>(r.bytes.size() - 4));
            text += SlaveLineSize(r.bytes.size() - 4);
        } else {
            if (r.type.size() != 2 || !IsMasterType(r.type[0], r.type[1])) {
                error = Format("record %zu: \"%s\" is no S-record type", i + 1, r.type.c_str());
                return false;
            }
            if (r.bytes.size() > kMaxMasterCount) {
                error = Format("record %zu: byte count %zu is above the limit of %u", i + 1, r.bytes.size(),
                               kMaxMasterCount);
                return false;
            }
            out.push_back(static_cast<unsigned char>(r.type[0]));
            out.push_back(static_cast<unsigned char>(r.type[1]));
            out.push_back(static_cast<unsigned char>(r.bytes.size()));
            text += MasterLineSize(r.bytes.size());
        }
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    const uint64_t count = static_cast<uint64_t>(records.size()) + announceExtra;
    text += padText;
    if (count > std::numeric_limits<uint32_t>::max() || text > std::numeric_limits<uint32_t>::max()) {
        error = "image too large for its 32-bit header";
        return false;
    }
    if (!ClaimsFit(out.size(), slave, count, text, error))
        return false;
    std::vector<unsigned char> header;
    WriteLE32(header, static_cast<uint32_t>(count));
    WriteLE32(header, static_cast<uint32_t>(text));
    std::copy(header.begin(), header.end(), out.begin());
    image.swap(out);
    return true;
}

bool CPackedImage::EncodeMaster(const std::vector<CPackedRecord>& records, uint32_t announceExtra, uint32_t padText,
                                std::vector<unsigned char>& image, std::string& error)
{
    // Master and slave packing share one loop; the flag selects the record form.
    return Encode(records, false, announceExtra, padText, image, error);
}

bool CPackedImage::EncodeSlave(const std::vector<CPackedRecord>& records, uint32_t announceExtra, uint32_t padText,
                               std::vector<unsigned char>& image, std::string& error)
{
    return Encode(records, true, announceExtra, padText, image, error);
}
