/*
 * Builds small firmware images in packed binary form, together with the text lines they should
 * unpack to, so that a test can compare the two. The record makers compute valid checksums, the
 * pack functions put a header of two words in front of the records, and the line and size
 * functions give the text side. ShippedTestImages builds a fixed set on its first call and
 * registers it through RegisterImage, so a test has to call it before anything looks those
 * resources up.
 */
#include "TestImages.h"

#include "platform/Format.h"
#include "platform/Resources.h"

#include <deque>
#include <memory>

namespace {

// Low byte first: 0x1020 goes out as 20 10 00 00.
void PutWord(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string Hex(const Bytes& bytes)
{
    std::string text;
    for (uint8_t b : bytes)
        text += Format("%02X", b);
    return text;
}

// Ones' complement of the low byte of the sum, which is the S-record checksum. HexData adds 1 to
// it to get the two's complement that Intel hex uses.
uint8_t SumComplement(const Bytes& bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint8_t>(~sum);
}

}  // namespace

Bytes PackMaster(uint32_t count, uint32_t textSize, const std::vector<CTestSRecord>& records)
{
    Bytes out;
    PutWord(out, count);
    PutWord(out, textSize);
    for (const CTestSRecord& r : records) {
        out.push_back(static_cast<uint8_t>(r.type[0]));
        out.push_back(static_cast<uint8_t>(r.type[1]));
        // The count has a single byte and covers address, data and checksum, so a record can hold
        // at most 255 bytes.
        out.push_back(static_cast<uint8_t>(r.bytes.size()));
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    return out;
}

Bytes PackSlave(uint32_t count, uint32_t textSize, const std::vector<CTestHexRecord>& records)
{
    Bytes out;
    PutWord(out, count);
    PutWord(out, textSize);
    for (const CTestHexRecord& r : records) {
        out.push_back(':');
        // Only the data is counted: the 4 taken off are two offset bytes, the type and the
        // checksum. The body must have at least 4 bytes, or the subtraction wraps.
        out.push_back(static_cast<uint8_t>(r.body.size() - 4));
        out.insert(out.end(), r.body.begin(), r.body.end());
    }
    return out;
}

std::string MasterLine(const CTestSRecord& r)
{
    return r.type + Format("%02X", static_cast<unsigned>(r.bytes.size())) + Hex(r.bytes);
}

std::string SlaveLine(int channel, const CTestHexRecord& r)
{
    return Format("@%02x:", static_cast<unsigned>(channel)) +
           Format("%02X", static_cast<unsigned>(r.body.size() - 4)) + Hex(r.body);
}

// Each byte takes two hex digits, and the 6 are type, count and CR LF. A record with 16 data bytes
// has 21 bytes in all and so 48 characters.
uint32_t MasterTextSize(const std::vector<CTestSRecord>& records)
{
    uint32_t n = 0;
    for (const CTestSRecord& r : records)
        n += static_cast<uint32_t>(2 * r.bytes.size() + 6);
    return n;
}

// The 13 are the colon, two digits each for count, type and checksum, four for the offset, and CR
// LF. HexEnd has no data and gives exactly 13.
uint32_t SlaveTextSize(const std::vector<CTestHexRecord>& records)
{
    uint32_t n = 0;
    for (const CTestHexRecord& r : records)
        n += static_cast<uint32_t>(2 * (r.body.size() - 4) + 13);
    return n;
}

CTestSRecord S3(uint32_t address, unsigned dataBytes)
{
    Bytes b = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    for (unsigned i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<uint8_t>(address + i * 37));
    Bytes counted = b;
    // The checksum also covers the count byte, and the count includes the checksum that is still
    // to be appended. S3(0x1000, 0) sums 05 and 10 to 15 and stores EA.
    counted.insert(counted.begin(), static_cast<uint8_t>(b.size() + 1));
    b.push_back(SumComplement(counted));
    return {"S3", b};
}

CTestSRecord S7(uint32_t entry)
{
    // The type is not part of the checksum, so a data record without data stays valid when it is
    // renamed.
    CTestSRecord r = S3(entry, 0);
    r.type = "S7";
    return r;
}

CTestHexRecord HexData(uint16_t offset, unsigned dataBytes)
{
    Bytes b = {static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), 0x00};
    for (unsigned i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<uint8_t>(offset * 3 + i * 11));
    Bytes counted = b;
    counted.insert(counted.begin(), static_cast<uint8_t>(dataBytes));
    // HexData(0x0100, 2) sums 02 01 00 00 00 0B to 0E and stores F2, which brings the total to 0
    // modulo 256.
    uint8_t sum = static_cast<uint8_t>(SumComplement(counted) + 1);
    b.push_back(sum);
    return {b};
}

CTestHexRecord HexEnd() { return {{0x00, 0x00, 0x01, 0xFF}}; }

void RegisterImage(const std::string& type, const std::string& name, const Bytes& bytes)
{
    struct Entry {
        std::string type, name;
        Bytes bytes;
        std::unique_ptr<CResourceRegistrar> reg;
    };
    // A deque does not move its elements when it grows at the end, so the pointers given to
    // earlier registrars stay valid.
    static std::deque<Entry> entries;
    entries.push_back({type, name, bytes, nullptr});
    Entry& e = entries.back();
    e.bytes.push_back(0);  // resources carry a NUL after their bytes
    // Made last because the push_back above may move the bytes. The size is that of the argument,
    // so the NUL is not counted.
    e.reg = std::make_unique<CResourceRegistrar>(e.type.c_str(), e.name.c_str(), e.bytes.data(), bytes.size());
}

const CShippedTestImages& ShippedTestImages()
{
    static const CShippedTestImages images = [] {
        CShippedTestImages i;
        i.master = {S3(0x1000, 16), S3(0x1010, 16), S3(0x1020, 5), S7(0x1000)};
        i.masterDemo = {S3(0x2000, 4), S7(0x2000)};
        i.slave = {HexData(0x0000, 16), HexData(0x0010, 16), HexData(0x0020, 3), HexEnd()};
        i.slaveDemo = {HexData(0x0100, 2), HexEnd()};
        // As shipped: the master images announce one record more than they
        // hold and a text 9 bytes longer; the slave headers are exact.
        RegisterImage("KOLV", "FLASH",
                      PackMaster(static_cast<uint32_t>(i.master.size() + 1), MasterTextSize(i.master) + 9, i.master));
        // Two records announced as three, and a text of 24 + 16 = 40 characters announced as 49.
        RegisterImage("KOLV", "FLASH_DEMO",
                      PackMaster(static_cast<uint32_t>(i.masterDemo.size() + 1), MasterTextSize(i.masterDemo) + 9,
                                 i.masterDemo));
        RegisterImage("VUSK", "FLASH",
                      PackSlave(static_cast<uint32_t>(i.slave.size()), SlaveTextSize(i.slave), i.slave));
        // The slave demo image is cut short, so a failing download start is seen.
        Bytes demo = PackSlave(static_cast<uint32_t>(i.slaveDemo.size()), SlaveTextSize(i.slaveDemo), i.slaveDemo);
        // Drops the end record's checksum FF while the header still announces both records in
        // full.
        demo.pop_back();
        RegisterImage("VUSK", "FLASH_DEMO", demo);
        return i;
    }();
    return images;
}
