/*
 * Both builders gather a record's binary bytes first, sum them, append the checksum and then print
 * that same vector as hex. The line added to the text and the bytes handed back therefore agree,
 * except that the start mark, the count and, for S-records, the type digit stand only in the text.
 */
#include "records/RecordWriter.h"

#include "platform/Format.h"

namespace {
void AppendHex(std::string& text, const std::vector<unsigned char>& bytes)
{
    for (unsigned char b : bytes)
        text += Format("%02X", b);
}
}  // namespace

unsigned CRecordWriter::AddressSize(char typeDigit)
{
    switch (typeDigit) {
    case '0': case '1': case '5': case '9': return 2;
    case '2': case '6': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
    }
}

std::vector<unsigned char> CRecordWriter::Motorola(char typeDigit, uint32_t address,
                                                   const std::vector<unsigned char>& data, std::string& text,
                                                   const char* lineEnd)
{
    const unsigned width = AddressSize(typeDigit);
    std::vector<unsigned char> bytes;
    // Most significant byte first; address bits above the type's width are dropped.
    for (unsigned i = width; i-- > 0;)
        bytes.push_back(static_cast<unsigned char>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The S-record count covers address, data and the checksum still to come, hence + 1. Type 9 at
    // address 0 sums to 3, and ~3 gives FC: S9030000FC.
    unsigned sum = static_cast<unsigned>(bytes.size() + 1);
    for (unsigned char b : bytes)
        sum += b;
    bytes.push_back(static_cast<unsigned char>(~sum & 0xFF));
    text += 'S';
    text += typeDigit;
    text += Format("%02X", static_cast<unsigned>(bytes.size()));
    AppendHex(text, bytes);
    text += lineEnd;
    return bytes;
}

std::vector<unsigned char> CRecordWriter::Intel(uint16_t offset, unsigned char type,
                                                const std::vector<unsigned char>& data, std::string& text,
                                                const char* lineEnd)
{
    std::vector<unsigned char> bytes = {static_cast<unsigned char>(offset >> 8), static_cast<unsigned char>(offset),
                                        type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    // Here the count covers the data alone. Type 1 at offset 0 without data sums to 1, whose
    // negative is FF: :00000001FF.
    unsigned sum = static_cast<unsigned>(data.size());
    for (unsigned char b : bytes)
        sum += b;
    bytes.push_back(static_cast<unsigned char>(-sum & 0xFF));
    text += ':';
    text += Format("%02X", static_cast<unsigned>(data.size()));
    AppendHex(text, bytes);
    text += lineEnd;
    return bytes;
}
