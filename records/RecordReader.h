#pragma once
// Strict reader of standard firmware files. Every record's syntax, byte
// count, checksum and type is checked, and the file as a whole: one
// termination record at the end, no data after it, no overlapping data, no
// data running past the top of its address space. Failures read
// "file:line: reason". The records come out in file order in the form the
// packed image stores them.
#include "records/PackedImage.h"

#include <cstdint>
#include <string>
#include <vector>

enum class RecordFormat { Motorola, Intel };

struct CFirmwareFile {
    RecordFormat format = RecordFormat::Motorola;
    std::vector<CPackedRecord> records;  // file order, as packed
    std::vector<int> lines;              // source line of each record
    size_t dataRecords = 0;
    uint64_t dataBytes = 0;
    uint64_t lowAddress = 0;   // of the data, when dataBytes > 0
    uint64_t highAddress = 0;  // one past the last data byte
};

class CRecordReader {
public:
    static bool Read(const std::string& text, RecordFormat format, const std::string& fileName, CFirmwareFile& file,
                     std::string& error);
    static bool ReadFile(const std::string& path, RecordFormat format, CFirmwareFile& file, std::string& error);

    // Known extensions: .s19 .srec .mot .s28 .s37 (Motorola), .hex .ihx (Intel).
    static bool FormatFromName(const std::string& path, RecordFormat& format);

private:
    static bool ReadMotorola(const std::string& text, const std::string& fileName, CFirmwareFile& file,
                             std::string& error);
    static bool ReadIntel(const std::string& text, const std::string& fileName, CFirmwareFile& file,
                          std::string& error);
};
