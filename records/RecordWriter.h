#pragma once
// Writes records as standard file lines, with their checksums computed.
#include <cstdint>
#include <string>
#include <vector>

class CRecordWriter {
public:
    // S-record of the given type digit ('0'..'9'): address (2, 3 or 4 bytes
    // as the type has it) and data; returns the bytes as packed (address,
    // data, checksum) and appends the line with lineEnd.
    static std::vector<unsigned char> Motorola(char typeDigit, uint32_t address, const std::vector<unsigned char>& data,
                                               std::string& text, const char* lineEnd = "\r\n");
    // Intel hex record: offset, type, data; returns the bytes as packed
    // (offset high, low, type, data, checksum).
    static std::vector<unsigned char> Intel(uint16_t offset, unsigned char type, const std::vector<unsigned char>& data,
                                            std::string& text, const char* lineEnd = "\r\n");

    static unsigned AddressSize(char typeDigit);  // 0 for an unknown type
};
