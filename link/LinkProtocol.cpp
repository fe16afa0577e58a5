#include "link/LinkProtocol.h"

#include <vector>

#include "platform/NumericLocale.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr char kSoh = '\x01';
constexpr char kEtx = '\x03';
constexpr int kSlaveBootCode = 10;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A version field read whole: 1 a plain decimal number ("1.08", "2"; a
// leading minus is read too, so that the test page can call it corrupt), 0
// anything else, -1 empty or blank. Blanks (and the line end) around the
// number are skipped; nothing else may stand beside it.
int ScanField(const std::string& line, size_t begin, size_t end, float& value)
{
    end = std::min(end, line.size());
    while (begin < end && IsBlank(line[begin]))
        ++begin;
    while (end > begin && IsBlank(line[end - 1]))
        --end;
    if (begin >= end)
        return -1;
    const std::string field = line.substr(begin, end - begin);
    size_t digits = 0, points = 0;
    for (size_t i = field[0] == '-' ? 1 : 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return 0;
    }
    if (digits == 0 || points > 1)
        return 0;
    CNumericLocale c;
    value = std::strtof(field.c_str(), nullptr);
    return 1;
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

// For channel 3 the body is "030A", whose characters sum to 48+51+48+65 = 212, so the frame is
// SOH, "030AD4", ETX. ETX is added last to stay out of the sum.
std::string SlaveBootFrame(int channel)
{
    std::string frame(1, kSoh);
    frame += ByteToHex(channel);
    frame += ByteToHex(kSlaveBootCode);
    AppendChecksum(frame);
    frame += kEtx;
    return frame;
}

CIdentityVersions ParseIdentityVersions(const std::string& line)
{
    CIdentityVersions v;

    const size_t dash = line.rfind('-');
    float slave = 0.0f;
    v.nSlaveScan = dash == std::string::npos ? -1 : ScanField(line, dash + 1, line.size(), slave);

    // The master field runs from the last comma (the line's start without
    // one) to the dash before the slave field.
    const size_t comma = line.rfind(',');
    const size_t masterStart = comma == std::string::npos ? 0 : comma + 1;
    const size_t masterEnd = dash != std::string::npos && dash >= masterStart ? dash : line.size();
    float master = 0.0f;
    v.nMasterScan = ScanField(line, masterStart, masterEnd, master);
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
    out.strModel = IdentityModel(line);
    if (fields.size() >= 4)
        out.strSerial = fields[2];
    return out;
}

std::string IdentityModel(const std::string& line)
{
    const size_t first = line.find(',');
    if (first == std::string::npos)
        return std::string();
    const size_t second = line.find(',', first + 1);
    size_t begin = first + 1;
    size_t end = second == std::string::npos ? line.size() : second;
    while (begin < end && IsBlank(line[begin]))
        ++begin;
    while (end > begin && IsBlank(line[end - 1]))
        --end;
    return line.substr(begin, end - begin);
}
