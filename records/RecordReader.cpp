#include "records/RecordReader.h"

#include "platform/Format.h"
#include "platform/Hex.h"
#include "platform/InputFile.h"
#include "records/RecordWriter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// 64-bit, because data that ends at the top of a 32-bit space has the end 0x100000000.
struct SRange {
    uint64_t start;
    uint64_t end;  // one past
    int line;
};

// Writes the message and returns false, so a parser can report and leave in one return statement.
// It keeps references only: file name and error string must outlive it.
class CLineError {
public:
    CLineError(const std::string& fileName, std::string& error) : m_fileName(fileName), m_error(error) {}
    bool operator()(int line, const std::string& reason)
    {
        m_error = Format("%s:%d: %s", m_fileName.c_str(), line, reason.c_str());
        return false;
    }

private:
    const std::string& m_fileName;
    std::string& m_error;
};

// Hex digit pairs from column `from` (0-based) to the end of the line.
bool ParseHex(const std::string& line, size_t from, std::vector<unsigned char>& bytes, std::string& reason)
{
    // All digits are checked before the pairing, so a stray character is named instead of being
    // reported as an odd count. The line must be at least `from` long or the size subtraction
    // below would wrap; both parsers make sure of that before calling.
    bytes.clear();
    for (size_t i = from; i < line.size(); ++i)
        if (HexDigit(line[i]) < 0) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            // Control characters and bytes beyond ASCII are shown by value. Columns count from 1.
            reason = (c >= 0x20 && c < 0x7F) ? Format("'%c' at column %zu is not a hexadecimal digit", c, i + 1)
                                             : Format("byte 0x%02X at column %zu is not a hexadecimal digit", c, i + 1);
            return false;
        }
    if ((line.size() - from) % 2 != 0) {
        reason = "odd number of hexadecimal digits";
        return false;
    }
    for (size_t i = from; i < line.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(HexDigit(line[i]) << 4 | HexDigit(line[i + 1])));
    return true;
}

// Lines end in LF, CR LF or a lone CR (older tools write CR alone).
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
        if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    return lines;
}

// Overlapping data is reported at the later of the two lines.
bool CheckOverlap(std::vector<SRange> ranges, CLineError& fail)
{
    // An empty range inside another would look like an overlap, since its start lies below the
    // other's end. `ranges` is a copy, so Summarise still sees the empty ones.
    std::erase_if(ranges, [](const SRange& r) { return r.start == r.end; });
    std::sort(ranges.begin(), ranges.end(),
              [](const SRange& a, const SRange& b) { return a.start < b.start || (a.start == b.start && a.line < b.line); });
    for (size_t i = 1; i < ranges.size(); ++i) {
        const SRange& a = ranges[i - 1];
        const SRange& b = ranges[i];
        if (b.start < a.end) {
            const SRange& later = a.line > b.line ? a : b;
            const SRange& earlier = a.line > b.line ? b : a;
            const uint64_t from = std::max(a.start, b.start);
            return fail(later.line, Format("data at 0x%08llX overlaps data of line %d",
                                           static_cast<unsigned long long>(from), earlier.line));
        }
    }
    return true;
}

// `highAddress` is one past the last byte. Ranges 0x100 to 0x110 and 0x200 to 0x208 give low
// 0x100, high 0x208 and 24 bytes; the gap between them is not counted.
void Summarise(CFirmwareFile& file, const std::vector<SRange>& ranges)
{
    file.dataRecords = 0;
    file.dataBytes = 0;
    for (const SRange& r : ranges) {
        if (r.end == r.start)
            continue;
        // No bytes so far means this is the first range with data, so its limits are taken as they
        // are.
        if (file.dataBytes == 0 || r.start < file.lowAddress)
            file.lowAddress = r.start;
        if (file.dataBytes == 0 || r.end > file.highAddress)
            file.highAddress = r.end;
        file.dataBytes += r.end - r.start;
    }
    // Empty data records count here, though they add no bytes and move no limit.
    file.dataRecords = ranges.size();
}

}  // namespace

// Judges by the extension alone, in upper or lower case, and does not open the file. When it
// returns false, `format` keeps its value.
bool CRecordReader::FormatFromName(const std::string& path, RecordFormat& format)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: "fw.hex/image" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* m : {"s19", "srec", "mot", "s28", "s37"})
        if (ext == m) {
            format = RecordFormat::Motorola;
            return true;
        }
    if (ext == "hex" || ext == "ihx") {
        format = RecordFormat::Intel;
        return true;
    }
    return false;
}

bool CRecordReader::ReadFile(const std::string& path, RecordFormat format, CFirmwareFile& file, std::string& error)
{
    std::string text;
    // A failed read leaves `file` as it was, since only Read clears it.
    if (!CInputFile::Read(path, text, error))
        return false;
    return Read(text, format, path, file, error);
}

bool CRecordReader::Read(const std::string& text, RecordFormat format, const std::string& fileName,
                         CFirmwareFile& file, std::string& error)
{
    // Drops anything left from an earlier parse, because the parsers append to the lists.
    file = CFirmwareFile();
    file.format = format;
    return format == RecordFormat::Motorola ? ReadMotorola(text, fileName, file, error)
                                            : ReadIntel(text, fileName, file, error);
}

// After 'S' and the type digit come count, address, data and checksum; the count covers everything
// after itself. S1051000ABCD72 has count 5, the two-byte address 0x1000 and two data bytes, so its
// range is 0x1000 to 0x1002.
bool CRecordReader::ReadMotorola(const std::string& text, const std::string& fileName, CFirmwareFile& file,
                                 std::string& error)
{
    CLineError fail(fileName, error);
    const std::vector<std::string> lines = SplitLines(text);
    std::vector<SRange> ranges;
    // 0 means not seen yet, which works because lines count from 1.
    int terminationLine = 0;
    std::vector<unsigned char> bytes;
    std::string reason;
    int lineNo = 0;
    for (const std::string& line : lines) {
        ++lineNo;
        if (line.empty())
            continue;
        if (terminationLine)
            return fail(lineNo, Format("record after the termination record of line %d", terminationLine));
        if (line[0] != 'S')
            return fail(lineNo, "record does not start with 'S'");
        if (line.size() < 2)
            return fail(lineNo, "record type missing");
        const char type = line[1];
        if (type == '4')
            return fail(lineNo, "record type S4 is reserved");
        const unsigned width = CRecordWriter::AddressSize(type);
        // Width 0 stands for a type without a known address size.
        if (width == 0)
            return fail(lineNo, Format("unknown record type S%c", type));
        if (!ParseHex(line, 2, bytes, reason))
            return fail(lineNo, reason);
        if (bytes.empty())
            return fail(lineNo, "byte count missing");
        const size_t n = bytes[0];
        if (bytes.size() - 1 != n)
            return fail(lineNo, Format("byte count %zu does not match the %zu bytes that follow it", n, bytes.size() - 1));
        // Guarantees that the address bytes exist and that n - width - 1 below does not wrap.
        if (n < width + 1)
            return fail(lineNo, Format("byte count %zu is too small for an S%c record (address of %u bytes and checksum)",
                                       n, type, width));
        // The record itself may be well formed, but Encode could not pack it; refusing it here
        // lets the message name the line.
        if (n > CPackedImage::kMaxMasterCount)
            return fail(lineNo, Format("byte count %zu is above the packed image's limit of %u", n,
                                       CPackedImage::kMaxMasterCount));
        // Ones' complement of the low byte of the sum over count, address and data. For
        // S1051000ABCD72 the sum is 0x18D, its low byte 0x8D and the checksum 0x72.
        unsigned sum = 0;
        for (size_t i = 0; i < bytes.size() - 1; ++i)
            sum += bytes[i];
        const unsigned expected = ~sum & 0xFF;
        if (bytes.back() != expected)
            return fail(lineNo, Format("checksum 0x%02X is wrong, expected 0x%02X", bytes.back(), expected));
        uint64_t address = 0;
        for (unsigned i = 0; i < width; ++i)
            address = address << 8 | bytes[1 + i];
        const size_t dataSize = n - width - 1;
        switch (type) {
        case '0':
            // The list is empty only before the first record, so a second S0 fails here as well.
            if (!file.records.empty())
                return fail(lineNo, "header record S0 after other records");
            break;
        case '1': case '2': case '3': {
            // The shift is 64-bit because a width of 4 gives 2 to the power of 32. Data may end
            // exactly at the top: with a 16-bit address, 2 bytes at 0xFFFE pass and 3 do not.
            const uint64_t top = uint64_t{1} << (8 * width);
            if (address + dataSize > top)
                return fail(lineNo, width == 4 ? std::string("data wraps past the 4 GiB address limit")
                                               : Format("data runs past the top of the %u-bit address space of S%c",
                                                        8 * width, type));
            ranges.push_back({address, address + dataSize, lineNo});
            break;
        }
        case '5': case '6':
            if (dataSize != 0)
                return fail(lineNo, Format("count record S%c carries data", type));
            // The address field of a count record holds the number of data records before it.
            // Empty data records have a range too, so they are included.
            if (address != ranges.size())
                return fail(lineNo, Format("count record says %llu data records, %zu precede it",
                                           static_cast<unsigned long long>(address), ranges.size()));
            break;
        default:  // 7, 8, 9: termination
            if (dataSize != 0)
                return fail(lineNo, Format("termination record S%c carries data", type));
            terminationLine = lineNo;
            break;
        }
        // Leaves out the count byte, which Encode derives again from the size, and keeps the
        // checksum. `records` and `lines` grow together, so equal indexes belong to the same
        // record.
        file.records.push_back({std::string{'S', type}, std::vector<unsigned char>(bytes.begin() + 1, bytes.end())});
        file.lines.push_back(lineNo);
    }
    if (!terminationLine)
        return fail(std::max(lineNo, 1), "no termination record (S7, S8 or S9)");
    if (!CheckOverlap(ranges, fail))
        return false;
    Summarise(file, ranges);
    return true;
}

// After ':' come data length, two-byte offset, type, data and checksum. Data lands at `base` +
// offset, and `base` holds until the next type 02 or 04 record replaces it. After :020000040801F1
// it is 0x08010000, so data at offset 0x0010 starts at 0x08010010.
bool CRecordReader::ReadIntel(const std::string& text, const std::string& fileName, CFirmwareFile& file,
                              std::string& error)
{
    CLineError fail(fileName, error);
    const std::vector<std::string> lines = SplitLines(text);
    std::vector<SRange> ranges;
    int eofLine = 0;
    uint64_t base = 0;
    std::vector<unsigned char> bytes;
    std::string reason;
    int lineNo = 0;
    for (const std::string& line : lines) {
        ++lineNo;
        if (line.empty())
            continue;
        if (eofLine)
            return fail(lineNo, Format("record after the end-of-file record of line %d", eofLine));
        if (line[0] != ':')
            return fail(lineNo, "record does not start with ':'");
        if (!ParseHex(line, 1, bytes, reason))
            return fail(lineNo, reason);
        // Length, offset, type and checksum take 5 bytes even without data. The fixed indexes
        // below and the subtraction of 5 rely on this.
        if (bytes.size() < 5)
            return fail(lineNo, Format("record of %zu bytes is shorter than the 5 every record holds", bytes.size()));
        const size_t n = bytes[0];
        if (bytes.size() != n + 5)
            return fail(lineNo, Format("data length %zu does not match the %zu data bytes present", n, bytes.size() - 5));
        if (n > CPackedImage::kMaxSlaveCount)
            return fail(lineNo, Format("data length %zu is above the packed image's limit of %u", n,
                                       CPackedImage::kMaxSlaveCount));
        unsigned sum = 0;
        for (size_t i = 0; i < bytes.size() - 1; ++i)
            sum += bytes[i];
        // Two's complement here, not ones' complement as in S-records: all bytes of a good record
        // add up to 0 modulo 256. 02 00 00 04 08 01 adds up to 0x0F, so the checksum is 0xF1.
        const unsigned expected = -sum & 0xFF;
        if (bytes.back() != expected)
            return fail(lineNo, Format("checksum 0x%02X is wrong, expected 0x%02X", bytes.back(), expected));
        const unsigned offset = bytes[1] << 8 | bytes[2];
        const unsigned type = bytes[3];
        const unsigned char* data = bytes.data() + 4;
        // On a mismatch the message is already written when this returns false, so the cases just
        // return.
        const auto needLength = [&](size_t want, const char* what) {
            return n == want ? true : fail(lineNo, Format("%s record must hold %zu data bytes, holds %zu", what, want, n));
        };
        switch (type) {
        // 16 bytes at offset 0xFFF0 end exactly at 0x10000 and still pass.
        case 0x00:
            // The offset does not carry into the next segment.
            if (offset + n > 0x10000)
                return fail(lineNo, "data runs past the end of its 64 KiB segment");
            ranges.push_back({base + offset, base + offset + n, lineNo});
            break;
        case 0x01:
            if (!needLength(0, "end-of-file"))
                return false;
            eofLine = lineNo;
            break;
        case 0x02:
            if (!needLength(2, "extended segment address"))
                return false;
            // The segment value times 16: 0x1000 gives the base 0x10000.
            base = static_cast<uint64_t>(data[0] << 8 | data[1]) << 4;
            break;
        case 0x04:
            if (!needLength(2, "extended linear address"))
                return false;
            // Supplies the upper 16 address bits. The value is widened before the shift, since
            // 0x8000 and above would overflow an int.
            base = static_cast<uint64_t>(data[0] << 8 | data[1]) << 16;
            break;
        // Start addresses, here and in type 05, leave `base` and the ranges alone; the record is
        // still stored.
        case 0x03:
            if (!needLength(4, "start segment address"))
                return false;
            break;
        case 0x05:
            if (!needLength(4, "start linear address"))
                return false;
            break;
        default:
            return fail(lineNo, Format("unknown record type 0x%02X", type));
        }
        // Without the length byte n + 4 bytes remain, from which Encode gets n back by subtracting
        // 4.
        file.records.push_back({":", std::vector<unsigned char>(bytes.begin() + 1, bytes.end())});
        file.lines.push_back(lineNo);
    }
    if (!eofLine)
        return fail(std::max(lineNo, 1), "no end-of-file record");
    // Has to wait until all lines are read, because records may come in any address order.
    if (!CheckOverlap(ranges, fail))
        return false;
    Summarise(file, ranges);
    return true;
}
