#pragma once
// Shared by the S-record and Intel hex reader targets: a file the strict
// reader accepts must describe its data consistently, be written back to
// the same records, and survive packing and unpacking as the same lines.
#include "FuzzCheck.h"
#include "records/PackedImage.h"
#include "records/RecordReader.h"
#include "records/RecordWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

inline void CheckRecordFile(const uint8_t* data, size_t size, RecordFormat format)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CFirmwareFile file;
    std::string error;
    if (!CRecordReader::Read(text, format, "fuzz", file, error)) {
        FUZZ_CHECK(error.compare(0, 5, "fuzz:") == 0);  // "file:line: reason"
        return;
    }
    FUZZ_CHECK(!file.records.empty());
    FUZZ_CHECK(file.records.size() == file.lines.size());
    FUZZ_CHECK(std::is_sorted(file.lines.begin(), file.lines.end()));
    if (file.dataBytes > 0)
        FUZZ_CHECK(file.lowAddress < file.highAddress && file.highAddress - file.lowAddress >= file.dataBytes);

    // Written again record by record, the file reads back to the same records.
    const bool slave = format == RecordFormat::Intel;
    std::string rewritten;
    for (const CPackedRecord& r : file.records) {
        if (slave) {
            FUZZ_CHECK(r.type == ":" && r.bytes.size() >= 4);
            std::vector<unsigned char> payload(r.bytes.begin() + 3, r.bytes.end() - 1);
            std::vector<unsigned char> b = CRecordWriter::Intel(
                static_cast<uint16_t>(r.bytes[0] << 8 | r.bytes[1]), r.bytes[2], payload, rewritten);
            FUZZ_CHECK(b == r.bytes);  // the checksum was right
        } else {
            FUZZ_CHECK(r.type.size() == 2 && r.type[0] == 'S');
            const unsigned width = CRecordWriter::AddressSize(r.type[1]);
            FUZZ_CHECK(width > 0 && r.bytes.size() >= width + 1);
            uint32_t address = 0;
            for (unsigned i = 0; i < width; ++i)
                address = address << 8 | r.bytes[i];
            std::vector<unsigned char> payload(r.bytes.begin() + width, r.bytes.end() - 1);
            std::vector<unsigned char> b = CRecordWriter::Motorola(r.type[1], address, payload, rewritten);
            FUZZ_CHECK(b == r.bytes);
        }
    }
    CFirmwareFile again;
    FUZZ_CHECK(CRecordReader::Read(rewritten, format, "again", again, error));
    FUZZ_CHECK(again.records.size() == file.records.size());
    for (size_t i = 0; i < file.records.size(); ++i)
        FUZZ_CHECK(again.records[i].type == file.records[i].type && again.records[i].bytes == file.records[i].bytes);
    FUZZ_CHECK(again.dataBytes == file.dataBytes && again.lowAddress == file.lowAddress &&
               again.highAddress == file.highAddress);

    // Packed and unpacked, each record is its own line again (upper case).
    std::vector<unsigned char> image;
    FUZZ_CHECK(slave ? CPackedImage::EncodeSlave(file.records, 0, 0, image, error)
                     : CPackedImage::EncodeMaster(file.records, 0, 0, image, error));
    std::string lines;
    uint32_t count = 0, textSize = 0;
    size_t stored = 0;
    FUZZ_CHECK(CPackedImage::Decode(image.data(), image.size(), slave, 7, lines, count, textSize, stored, error));
    FUZZ_CHECK(stored == file.records.size() && count == stored);
    std::string expected;
    size_t pos = 0;
    for (size_t i = 0; i < rewritten.size(); ++i)
        if (rewritten[i] == '\n') {
            std::string line = rewritten.substr(pos, i + 1 - pos);
            pos = i + 1;
            expected += (slave ? "@07" : "") + line;
        }
    FUZZ_CHECK(lines == expected);
}
