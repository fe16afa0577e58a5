#include "link/LinkProtocol.h"

#include <vector>

#include "platform/NumericLocale.h"

#include <cstdio>

namespace {

constexpr char kSoh = '\x01';
constexpr char kEtx = '\x03';
constexpr int kSlaveBootCode = 10;
constexpr size_t kVersionFieldLength = 4;  // characters

// "%f" over at most four characters: 1 read, 0 no number, -1 empty or blank.
int ScanField(const std::string& line, size_t start, float& value)
{
    std::string field = start < line.size() ? line.substr(start, kVersionFieldLength) : std::string();
    CNumericLocale c;
    return std::sscanf(field.c_str(), "%f", &value);
}

}  // namespace

std::string ByteToHex(int value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex(2, '0');
    hex[0] = kDigits[(value >> 4) & 0x0F];
    hex[1] = kDigits[value & 0x0F];
    return hex;
}

void AppendChecksum(std::string& text)
{
    unsigned sum = 0;
    for (size_t i = 1; i < text.size(); ++i)
        sum += static_cast<unsigned char>(text[i]);
    text += ByteToHex(static_cast<int>(sum & 0xFF));
}

std::string SlaveBootFrame(int channel)
{
    std::string frame(1, kSoh);
    frame += ByteToHex(channel);
    frame += ByteToHex(kSlaveBootCode);
    AppendChecksum(frame);
    frame += kEtx;
    return frame;
}

CIdentityVersions ParseIdentityVersions(const std::string& line, bool masterFieldSkipsComma)
{
    CIdentityVersions v;

    size_t dash = line.rfind('-');
    float slave = 0.0f;
    v.nSlaveScan = dash == std::string::npos ? -1 : ScanField(line, dash + 1, slave);

    size_t comma = line.rfind(',');
    size_t masterStart;
    if (comma == std::string::npos)
        masterStart = masterFieldSkipsComma ? 1 : 0;
    else
        masterStart = comma + (masterFieldSkipsComma ? 2 : 1);
    float master = 0.0f;
    v.nMasterScan = ScanField(line, masterStart, master);
    if (v.nMasterScan != 1)
        master = 0.0f;

    switch (v.nMasterScan + v.nSlaveScan) {
    case 2:
        v.bMasterStored = v.bSlaveStored = true;
        v.fMaster = master;
        v.fSlave = slave;
        break;
    case 1:
        // One field scanned: only the master version is taken, whichever it was.
        v.bMasterStored = true;
        v.fMaster = master;
        break;
    default:
        break;
    }
    return v;
}

bool IsValidAccessCode(const std::string& code)
{
    if (code.size() != 4)
        return false;
    for (char c : code)
        if (c < '0' || c > '9')
            return false;
    return true;
}

CIdentityFields ParseIdentityFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    for (;;) {
        size_t comma = line.find(',', pos);
        std::string field = line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t b = field.find_first_not_of(" \t\r\n");
        size_t e = field.find_last_not_of(" \t\r\n");
        fields.push_back(b == std::string::npos ? std::string() : field.substr(b, e - b + 1));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    CIdentityFields out;
    // The last field holds the versions; those before it name the unit.
    if (fields.size() >= 2)
        out.strMaker = fields[0];
    if (fields.size() >= 3)
        out.strModel = fields[1];
    if (fields.size() >= 4)
        out.strSerial = fields[2];
    return out;
}
