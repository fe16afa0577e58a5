// The identity reply's version fields. Whatever the line, the master field
// is what stands between the last comma and the last dash, the slave field
// what follows the last dash; each counts only as a whole decimal number,
// and a version is taken only as the scan results allow.
#include "FuzzCheck.h"
#include "link/LinkProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

// A second reading, by a regular expression: blanks around, an optional
// minus, digits with at most one point inside.
int Scan(const std::string& field, float& value)
{
    static const std::regex blank("[ \t\r\n]*");
    static const std::regex number("[ \t\r\n]*(-?[0-9]*\\.?[0-9]*)[ \t\r\n]*");
    if (std::regex_match(field, blank))
        return -1;
    std::smatch m;
    if (!std::regex_match(field, m, number) || m[1].str().find_first_of("0123456789") == std::string::npos)
        return 0;
    value = std::strtof(m[1].str().c_str(), nullptr);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const CIdentityVersions v = ParseIdentityVersions(line);

    const size_t dash = line.rfind('-');
    float slave = 0.0f;
    const int slaveScan = dash == std::string::npos ? -1 : Scan(line.substr(dash + 1), slave);
    const size_t comma = line.rfind(',');
    const size_t start = comma == std::string::npos ? 0 : comma + 1;
    const size_t end = dash != std::string::npos && dash >= start ? dash : line.size();
    float master = 0.0f;
    const int masterScan = Scan(line.substr(start, end - start), master);
    FUZZ_CHECK(v.nSlaveScan == slaveScan);
    FUZZ_CHECK(v.nMasterScan == masterScan);

    const int sum = masterScan + slaveScan;
    FUZZ_CHECK(v.bMasterStored == (sum == 1 || sum == 2));
    FUZZ_CHECK(v.bSlaveStored == (sum == 2));
    if (v.bMasterStored)
        FUZZ_CHECK(v.fMaster == (masterScan == 1 ? master : 0.0f));
    if (v.bSlaveStored)
        FUZZ_CHECK(v.fSlave == slave);
    return 0;
}
