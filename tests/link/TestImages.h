#pragma once
// Small packed firmware images made from bytes, and the record lines they
// must unpack to.
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// One S-record: type characters and the bytes its count covers (address,
// data, checksum).
struct CTestSRecord {
    std::string type;
    Bytes bytes;
};

// One Intel hex record: offset (2 bytes), type, data, checksum.
struct CTestHexRecord {
    Bytes body;  // n + 4 bytes, n = body.size() - 4
};

Bytes PackMaster(uint32_t count, uint32_t textSize, const std::vector<CTestSRecord>& records);
Bytes PackSlave(uint32_t count, uint32_t textSize, const std::vector<CTestHexRecord>& records);

std::string MasterLine(const CTestSRecord& record);
std::string SlaveLine(int channel, const CTestHexRecord& record);
uint32_t MasterTextSize(const std::vector<CTestSRecord>& records);  // header form: CR LF counted
uint32_t SlaveTextSize(const std::vector<CTestHexRecord>& records); // without the prefixes

// A data record with a 32-bit address and `dataBytes` bytes of a pattern.
CTestSRecord S3(uint32_t address, unsigned dataBytes);
CTestSRecord S7(uint32_t entry);
CTestHexRecord HexData(uint16_t offset, unsigned dataBytes);
CTestHexRecord HexEnd();

// Registers `bytes` as the resource (type, name); the bytes stay alive for
// the whole run. Each (type, name) can be registered once.
void RegisterImage(const std::string& type, const std::string& name, const Bytes& bytes);

// The images the download operations find: "KOLV"/"VUSK", "FLASH" and
// "FLASH_DEMO", registered once. "VUSK" "FLASH_DEMO" is cut short by one byte.
struct CShippedTestImages {
    std::vector<CTestSRecord> master, masterDemo;
    std::vector<CTestHexRecord> slave, slaveDemo;
};
const CShippedTestImages& ShippedTestImages();
