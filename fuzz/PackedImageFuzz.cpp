// The packed-image decoder on arbitrary images. A success yields only lines
// of the record form (S-record or "@cc"-prefixed Intel hex, upper-case hex
// digits, CR LF), exactly as many as it reports, within the header's text
// size, and encoding the decoded records gives back the image's body byte
// for byte. A failure yields no text.
#include "FuzzCheck.h"
#include "records/PackedImage.h"
#include "platform/Format.h"
#include "platform/Hex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

int Hex(char c)
{
    return (c >= 'a' && c <= 'f') ? -1 : HexDigit(c);  // lower case is not what the decoder writes
}

std::vector<unsigned char> Bytes(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        FUZZ_CHECK(Hex(hex[i]) >= 0 && Hex(hex[i + 1]) >= 0);
        out.push_back(static_cast<unsigned char>(Hex(hex[i]) << 4 | Hex(hex[i + 1])));
    }
    FUZZ_CHECK(hex.size() % 2 == 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool slave = data[0] & 1;
    const int channel = data[1];
    const unsigned char* image = data + 2;
    const size_t length = size - 2;

    std::string text = "stale";
    uint32_t count = 0, textSize = 0;
    size_t stored = 0;
    std::string error;
    const bool ok = CPackedImage::Decode(image, length, slave, channel, text, count, textSize, stored, error);
    if (!ok) {
        FUZZ_CHECK(text.empty());
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(length >= CPackedImage::kHeaderSize);
    FUZZ_CHECK(count == (image[0] | image[1] << 8 | image[2] << 16 | static_cast<uint32_t>(image[3]) << 24));

    const std::string prefix = slave ? Format("@%02x", channel) : std::string();
    std::vector<CPackedRecord> records;
    size_t counted = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        FUZZ_CHECK(end != std::string::npos);
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        CPackedRecord r;
        std::string hex;
        if (slave) {
            FUZZ_CHECK(line.compare(0, prefix.size(), prefix) == 0);
            FUZZ_CHECK(line.size() > prefix.size() && line[prefix.size()] == ':');
            r.type = ":";
            hex = line.substr(prefix.size() + 1);
        } else {
            FUZZ_CHECK(line.size() >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9');
            r.type = line.substr(0, 2);
            hex = line.substr(2);
        }
        std::vector<unsigned char> b = Bytes(hex);
        FUZZ_CHECK(!b.empty());
        const size_t n = b[0];
        r.bytes.assign(b.begin() + 1, b.end());
        FUZZ_CHECK(r.bytes.size() == (slave ? n + 4 : n));  // the count byte tells the length
        counted += slave ? CPackedImage::SlaveLineSize(n) : CPackedImage::MasterLineSize(n);
        records.push_back(r);
    }
    FUZZ_CHECK(records.size() == stored);
    FUZZ_CHECK(counted <= textSize);
    FUZZ_CHECK(text.size() == counted + stored * prefix.size());

    // Round trip: the records packed again are the image's body.
    std::vector<unsigned char> again;
    std::string encodeError;
    const bool encoded = slave ? CPackedImage::EncodeSlave(records, 0, 0, again, encodeError)
                               : CPackedImage::EncodeMaster(records, 0, 0, again, encodeError);
    FUZZ_CHECK(encoded);
    FUZZ_CHECK(again.size() == length);
    FUZZ_CHECK(std::equal(again.begin() + CPackedImage::kHeaderSize, again.end(), image + CPackedImage::kHeaderSize));
    return 0;
}
