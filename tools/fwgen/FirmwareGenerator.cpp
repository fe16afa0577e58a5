#include "tools/fwgen/FirmwareGenerator.h"

#include "platform/Format.h"
#include "records/RecordWriter.h"

#include <cctype>

namespace {

constexpr size_t kMaxData = 16;  // data bytes per record, as the shipped images hold

// Each call moves the shared state on, so a draw added, dropped or moved changes the values drawn
// after it and with them the generated files.
uint64_t Next(uint64_t& state)  // splitmix64
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Code-like bytes: a vector table of even addresses into the image, then
// instruction words, with a text table near the end.
std::vector<unsigned char> Payload(size_t size, uint32_t base, uint32_t entry, bool bigVectors, const char* tag,
                                   uint64_t& state)
{
    std::vector<unsigned char> data;
    data.reserve(size);
    const size_t vectors = bigVectors ? 16 : 8;
    // Stops before a vector that would not fit whole, which also keeps size / 2 from being zero in
    // the modulus below.
    for (size_t v = 0; v < vectors && data.size() + (bigVectors ? 4 : 2) <= size; ++v) {
        uint32_t target = v == 0 ? entry : base + 0x400 + static_cast<uint32_t>(Next(state) % (size / 2)) * 2;
        if (bigVectors)
            data.push_back(static_cast<unsigned char>(target >> 24)), data.push_back(static_cast<unsigned char>(target >> 16));
        data.push_back(static_cast<unsigned char>(target >> 8));
        data.push_back(static_cast<unsigned char>(target));
    }
    static const unsigned char kOpcodes[] = {0x4E, 0x75, 0x20, 0x3C, 0x61, 0x00, 0x4A, 0x80, 0x67, 0x66, 0x30, 0x39,
                                             0x12, 0x00, 0xB0, 0x3C, 0xE8, 0xC0, 0x0F, 0x10};
    const std::string text = Format("%s synthetic build, seed %016llX", tag, static_cast<unsigned long long>(state));
    // The text goes in only when the payload is more than four times its length. For 766 bytes and
    // 43 characters it starts at 766 - 86 = 680; otherwise textAt equals size and the loop never
    // reaches it.
    const size_t textAt = size > 4 * text.size() ? size - 2 * text.size() : size;
    while (data.size() < size) {
        if (data.size() >= textAt && data.size() < textAt + text.size()) {
            data.push_back(static_cast<unsigned char>(text[data.size() - textAt]));
            continue;
        }
        const uint64_t r = Next(state);
        // About one byte in three comes from the table, the others from bits 16 to 23 of the draw.
        data.push_back(r % 3 == 0 ? kOpcodes[(r >> 8) % sizeof kOpcodes] : static_cast<unsigned char>(r >> 16));
    }
    return data;
}

}  // namespace

// The order counts: the tool adds each shape's position to its seed, so moving a row changes the
// generated data.
const std::vector<CImageShape>& CFirmwareGenerator::ShippedShapes()
{
    // Text sizes are the packed text of the stored records: the master
    // images' headers announce 9 bytes more.
    static const std::vector<CImageShape> shapes = {
        {"kolv.s19", true, 25814, 1239033 - 9, 0x00020000},
        {"kolv_demo.s19", true, 99, 4699 - 9, 0x00020000},
        {"vusk.hex", false, 1545, 67295, 0x0000},
        {"vusk_demo.hex", false, 50, 2182, 0x0000},
    };
    return shapes;
}

// Starts with every record full and cuts until the sum is dataBytes. With 98 records and 1553
// bytes the deficit is 98 * 16 - 1553 = 15, so without spread the last record gives up 8 and the
// one before it 7.
std::vector<size_t> CFirmwareGenerator::RecordLengths(size_t records, size_t dataBytes, size_t maxLength,
                                                      size_t maxCut, bool spread, uint64_t& state)
{
    std::vector<size_t> lengths(records, maxLength);
    size_t deficit = records * maxLength - dataBytes;
    size_t tail = records;
    while (deficit > 0) {
        size_t i;
        if (spread) {
            i = static_cast<size_t>(Next(state) % records);
            if (lengths[i] != maxLength)
                continue;  // one cut per record: each short record ends a section
        } else {
            i = --tail;  // short records at the end of the image
        }
        const size_t cut = std::min(deficit, spread ? 1 + static_cast<size_t>(Next(state) % maxCut) : maxCut);
        lengths[i] -= cut;
        deficit -= cut;
    }
    return lengths;
}

uint64_t CFirmwareGenerator::SeedFor(const std::string& variantKey)
{
    std::string name;
    for (char c : variantKey)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    name += "FWN";
    // Six bytes from the top; a longer name folds in again from the top.
    uint64_t seed = 0;
    for (size_t i = 0; i < name.size(); ++i)
        seed ^= static_cast<uint64_t>(static_cast<unsigned char>(name[i])) << (56 - 8 * (i % 6));
    return seed;
}

// Text and dataSum count only when this returns true: the 64 KiB failure comes after some records
// have already been appended.
bool CFirmwareGenerator::Generate(const CImageShape& shape, uint64_t seed, std::string& text, uint16_t& dataSum,
                                  std::string& error)
{
    text.clear();
    dataSum = 0;
    uint64_t state = seed;
    if (shape.records < 2) {
        error = "an image needs a data record and its ending record";
        return false;
    }
    const size_t dataRecords = shape.records - 1;
    // Per data record of d bytes: master 2(d + 5) + 6, slave 2d + 13;
    // ending record: S7 of 5 bytes (16), end-of-file (13).
    const size_t perRecord = shape.master ? 16 : 13;
    const size_t ending = shape.master ? 16 : 13;
    const size_t fixed = ending + perRecord * dataRecords;
    // The size test comes first because the subtractions are unsigned. For 50 slave records and
    // 2182 bytes, fixed is 13 + 49 * 13 = 650, leaving 1532 characters or 766 data bytes, within
    // the allowed 49 to 784.
    if (shape.textSize < fixed || (shape.textSize - fixed) % 2 != 0 ||
        (shape.textSize - fixed) / 2 < dataRecords || (shape.textSize - fixed) / 2 > dataRecords * kMaxData) {
        error = Format("%s: no mix of 1 to %zu data bytes per record gives %zu records and %zu bytes of text",
                       shape.fileName, kMaxData, shape.records, shape.textSize);
        return false;
    }
    const size_t dataBytes = (shape.textSize - fixed) / 2;
    const std::vector<size_t> lengths =
        RecordLengths(dataRecords, dataBytes, kMaxData, shape.master ? 8 : 12, !shape.master, state);

    const uint32_t entry = shape.baseAddress + 0x400;
    const std::vector<unsigned char> payload =
        Payload(dataBytes, shape.baseAddress, entry, shape.master, shape.master ? "KOLV" : "VUSK", state);
    // Sums the payload alone, not addresses or the S0 name, and wraps at 16 bits.
    for (unsigned char b : payload)
        dataSum = static_cast<uint16_t>(dataSum + b);

    if (shape.master) {
        // File identification only: the packer leaves it out of the image.
        const std::string name = shape.fileName;
        CRecordWriter::Motorola('0', 0, std::vector<unsigned char>(name.begin(), name.end()), text);
    }
    uint64_t address = shape.baseAddress;
    size_t at = 0;
    for (size_t i = 0; i < dataRecords; ++i) {
        const std::vector<unsigned char> chunk(payload.begin() + static_cast<long>(at),
                                               payload.begin() + static_cast<long>(at + lengths[i]));
        if (shape.master) {
            CRecordWriter::Motorola('3', static_cast<uint32_t>(address), chunk, text);
            address += lengths[i];
        } else {
            // A record may end exactly at 0x10000 but not beyond, because its address is narrowed
            // to 16 bits when written.
            if (address + lengths[i] > 0x10000) {
                error = Format("%s: the sections outgrow 64 KiB", shape.fileName);
                return false;
            }
            CRecordWriter::Intel(static_cast<uint16_t>(address), 0x00, chunk, text);
            address += lengths[i];
            // A 9-byte record at 0x0120 ends at 0x0129, so the next one starts at 0x0130, 0x0140,
            // 0x0150 or 0x0160.
            if (lengths[i] < kMaxData)  // section ends: the next starts on a paragraph, maybe after a gap
                address = ((address + 15) & ~uint64_t{15}) + 16 * (Next(state) % 4);
        }
        at += lengths[i];
    }
    // The S7 record carries the same entry address as the first vector of the payload.
    if (shape.master)
        CRecordWriter::Motorola('7', entry, {}, text);
    else
        CRecordWriter::Intel(0x0000, 0x01, {}, text);
    return true;
}
