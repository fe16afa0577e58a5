/*
 * Checks the strict reader of S-record and Intel hex text, and first the writer that makes most of
 * its input. The writer is held against known lines, so that later failures point at the reader.
 * Good lines are then built, one detail is damaged, and a table runner demands either acceptance
 * or an error that begins with file name, line and reason. The last test looks at what a
 * successful read hands on: record bytes, line numbers, data size and lowest address.
 */
#include "records/RecordReader.h"
#include "records/RecordWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Passes LF as the line end, because Patch counts back from a single end character and Ends
// replaces LF.
std::string S(char type, uint32_t address, const Bytes& data = {})
{
    std::string line;
    CRecordWriter::Motorola(type, address, data, line, "\n");
    return line;
}

std::string I(uint16_t offset, unsigned char type, const Bytes& data = {})
{
    std::string line;
    CRecordWriter::Intel(offset, type, data, line, "\n");
    return line;
}

// The line with one hex digit pair replaced (pair index from the end when negative).
std::string Patch(std::string line, int pair, const char* digits)
{
    // The line must end in exactly one LF. A negative pair counts digit pairs back from there: -1
    // in a 46-character line gives offset 44, the checksum. A pair of 0 or more is used directly
    // as a character offset, so 2 is the count field of an S-record.
    const size_t body = line.size() - 1;  // before "\n"
    const size_t at = pair < 0 ? body + 2 * pair : static_cast<size_t>(pair);
    line.replace(at, 2, digits);
    return line;
}

const Bytes k16(16, 0x5A);

// The text with every line ending in `end` instead of LF.
std::string Ends(const std::string& text, const std::string& end)
{
    // Expects text with LF ends only; a CR already there would be kept beside the new end.
    std::string out;
    for (char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

struct SReadCase {
    const char* name;
    std::string text;
    const char* error;  // nullptr: accepted
};

// Gives each case a fresh result and error, so nothing carries over. An expected error needs to
// match only the beginning of the message, and a failed case does not stop the rest.
void RunCases(RecordFormat format, const char* fileName, const std::vector<SReadCase>& cases)
{
    for (const SReadCase& c : cases) {
        CFirmwareFile file;
        std::string error;
        const bool ok = CRecordReader::Read(c.text, format, fileName, file, error);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": got \"" << error << "\", want \"" << c.error << "...\"";
    }
}

}  // namespace

TEST(RecordWriter, ChecksumsMatchKnownRecords)
{
    // S-records end in the ones' complement of the byte sum: 05 + 10 = 15 gives EA. Intel hex
    // takes the two's complement: 02 + 04 + FF + FF = 204, whose low byte 04 gives FC.
    EXPECT_EQ(S('3', 0x1000), "S30500001000EA\n");
    EXPECT_EQ(I(0, 0x01), ":00000001FF\n");
    EXPECT_EQ(I(0, 0x04, {0xFF, 0xFF}), ":02000004FFFFFC\n");
    EXPECT_EQ(S('1', 0x0000, {0x7C, 0x08, 0x02, 0xA6}), "S10700007C0802A6CC\n");
}

TEST(RecordReader, MotorolaFilesAreCheckedStrictly)
{
    // Covers 0x20000 to 0x2000F. The overlap rows put a record at 0x20008 after it and before it;
    // both report 0x20008, the first shared address, and blame the later line.
    const std::string s3 = S('3', 0x20000, k16);
    RunCases(RecordFormat::Motorola, "m.s19", {
        {"good with header, count and CR LF", "S00600004844521B\r\n" + S('3', 0x20000, k16) + S('3', 0x20010, k16) +
                                                  S('5', 2) + S('7', 0x20000), nullptr},
        {"16-bit file", S('1', 0x0000, k16) + S('9', 0), nullptr},
        {"CR-only lines", Ends(s3 + S('3', 0x20010, k16) + S('7', 0), "\r"), nullptr},
        {"CR-only lines, fault counted by line", Ends(s3 + Patch(S('3', 0x20010, k16), -1, "00") + S('7', 0), "\r"),
         "m.s19:2: checksum 0x00 is wrong, expected 0x"},
        {"LF CR lines", Ends(s3 + S('7', 0), "\n\r"), nullptr},
        {"data ending at the 4 GiB top", S('3', 0xFFFFFFF0, k16) + S('7', 0), nullptr},
        {"bad checksum", s3 + Patch(S('3', 0x20010, k16), -1, "00") + S('7', 0),
         "m.s19:2: checksum 0x00 is wrong, expected 0x"},
        {"byte count too large", Patch(s3, 2, "16") + S('7', 0), "m.s19:1: byte count 22 does not match the 21 bytes"},
        {"byte count too small for S3", "S3030000FC\n" + S('7', 0), "m.s19:1: byte count 3 is too small for an S3"},
        {"odd digits", s3.substr(0, s3.size() - 2) + "\n" + S('7', 0), "m.s19:1: odd number of hexadecimal digits"},
        {"not hex", Patch(s3, 10, "G0") + S('7', 0), "m.s19:1: 'G' at column 11 is not a hexadecimal digit"},
        {"no S", "X" + s3.substr(1) + S('7', 0), "m.s19:1: record does not start with 'S'"},
        {"S4 reserved", Patch(s3, 0, "S4") + S('7', 0), "m.s19:1: record type S4 is reserved"},
        {"unknown type", Patch(s3, 0, "SX") + S('7', 0), "m.s19:1: unknown record type SX"},
        {"overlap", s3 + S('3', 0x20008, k16) + S('7', 0), "m.s19:2: data at 0x00020008 overlaps data of line 1"},
        {"overlap below", S('3', 0x20008, k16) + s3 + S('7', 0), "m.s19:2: data at 0x00020008 overlaps data of line 1"},
        {"data after termination", s3 + S('7', 0) + S('3', 0x30000, k16),
         "m.s19:3: record after the termination record of line 2"},
        {"wrap past 4 GiB", S('3', 0xFFFFFFF8, k16) + S('7', 0), "m.s19:1: data wraps past the 4 GiB address limit"},
        {"S1 past 64 KiB", S('1', 0xFFF8, k16) + S('9', 0), "m.s19:1: data runs past the top of the 16-bit"},
        {"no termination", s3 + S('3', 0x20010, k16), "m.s19:2: no termination record"},
        {"empty file", "", "m.s19:1: no termination record"},
        {"count mismatch", s3 + S('5', 5) + S('7', 0), "m.s19:2: count record says 5 data records, 1 precede it"},
        {"header after data", s3 + S('0', 0) + S('7', 0), "m.s19:2: header record S0 after other records"},
        {"termination with data", s3 + S('7', 0, {1}), "m.s19:2: termination record S7 carries data"},
        {"above the packed limit", S('3', 0, Bytes(124, 1)) + S('7', 0),
         "m.s19:1: byte count 129 is above the packed image's limit of 128"},
    });
}

TEST(RecordReader, IntelFilesAreCheckedStrictly)
{
    // Without an address record before it the base is 0, so this covers 0x0000 to 0x000F.
    const std::string d0 = I(0x0000, 0x00, k16);
    const std::string eof = I(0, 0x01);
    RunCases(RecordFormat::Intel, "s.hex", {
        {"good with extended linear and start", I(0, 0x04, {0x00, 0x01}) + d0 + I(0x0010, 0x00, k16) +
                                                    I(0, 0x05, {0, 1, 0, 0}) + eof, nullptr},
        {"data ending at the segment top", I(0xFFF0, 0x00, k16) + eof, nullptr},
        {"CR-only lines", Ends(d0 + I(0x0010, 0x00, k16) + eof, "\r"), nullptr},
        {"CR-only lines, fault counted by line", Ends(d0 + Patch(eof, -1, "FE"), "\r"),
         "s.hex:2: checksum 0xFE is wrong, expected 0xFF"},
        {"bad checksum", d0 + Patch(eof, -1, "FE"), "s.hex:2: checksum 0xFE is wrong, expected 0xFF"},
        {"data length too large", Patch(d0, 1, "11") + eof, "s.hex:1: data length 17 does not match the 16 data bytes"},
        {"short record", ":0000\n" + eof, "s.hex:1: record of 2 bytes is shorter than the 5"},
        {"no colon", "S" + d0.substr(1) + eof, "s.hex:1: record does not start with ':'"},
        {"unknown type", I(0, 0x06) + eof, "s.hex:1: unknown record type 0x06"},
        {"end of file with data", d0 + I(0, 0x01, {0}), "s.hex:2: end-of-file record must hold 0 data bytes"},
        {"extended linear of 1 byte", I(0, 0x04, {1}) + eof, "s.hex:1: extended linear address record must hold 2"},
        {"data after end of file", d0 + eof + I(0x0010, 0x00, k16), "s.hex:3: record after the end-of-file record of line 2"},
        {"no end of file", d0, "s.hex:1: no end-of-file record"},
        {"overlap through segment and linear bases",
         I(0, 0x04, {0x00, 0x01}) + d0 + I(0, 0x02, {0x10, 0x00}) + I(0x0008, 0x00, k16) + eof,
         "s.hex:4: data at 0x00010008 overlaps data of line 2"},
        {"segment overrun", I(0xFFF8, 0x00, k16) + eof, "s.hex:1: data runs past the end of its 64 KiB segment"},
        {"above the packed limit", I(0, 0x00, Bytes(125, 1)) + eof,
         "s.hex:1: data length 125 is above the packed image's limit of 124"},
    });
}

TEST(RecordReader, RecordsComeOutAsPacked)
{
    CFirmwareFile file;
    std::string error;
    ASSERT_TRUE(CRecordReader::Read(I(0x0100, 0x00, {0xAB, 0xCD}) + I(0, 0x01), RecordFormat::Intel, "s.hex", file,
                                    error)) << error;
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].type, ":");
    // Offset, type, data and checksum, without the length, which is the form the image encoder
    // takes.
    EXPECT_EQ(file.records[0].bytes, (Bytes{0x01, 0x00, 0x00, 0xAB, 0xCD, 0x85}));
    EXPECT_EQ(file.records[1].bytes, (Bytes{0x00, 0x00, 0x01, 0xFF}));
    // Counts only the two data bytes, none of offset, type or checksum.
    EXPECT_EQ(file.dataBytes, 2u);
    EXPECT_EQ(file.lowAddress, 0x100u);

    // Reads into the `file` used above. Finding exactly two records again shows that Read clears
    // the old result first.
    ASSERT_TRUE(CRecordReader::Read(S('3', 0x1000) + S('7', 0x20000), RecordFormat::Motorola, "m.s19", file, error))
        << error;
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].type, "S3");
    EXPECT_EQ(file.records[0].bytes, (Bytes{0x00, 0x00, 0x10, 0x00, 0xEA}));
    // Line numbers start at 1 and run beside the records, one for each.
    EXPECT_EQ(file.lines, (std::vector<int>{1, 2}));

    // CR-only line ends give the same records on the same lines.
    CFirmwareFile cr;
    // Goes into a second object, so that both results are there to compare. Equal line numbers
    // show that a lone CR ends a line and does not merge the two records into one.
    ASSERT_TRUE(CRecordReader::Read(Ends(S('3', 0x1000) + S('7', 0x20000), "\r"), RecordFormat::Motorola, "m.s19", cr,
                                    error)) << error;
    ASSERT_EQ(cr.records.size(), 2u);
    EXPECT_EQ(cr.records[0].bytes, file.records[0].bytes);
    EXPECT_EQ(cr.records[1].bytes, file.records[1].bytes);
    EXPECT_EQ(cr.lines, file.lines);
}
