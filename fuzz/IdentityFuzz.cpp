// The identity reply's version fields. Whatever the line, the fields are
// the four characters after the last dash and after the last comma, and a
// version is taken only as the scan results allow.
#include "FuzzCheck.h"
#include "link/LinkProtocol.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The field as "%f" reads it: the four characters at `start`.
int Scan(const std::string& line, size_t start, float& value)
{
    std::string field = start < line.size() ? line.substr(start, 4) : std::string();
    return std::sscanf(field.c_str(), "%f", &value);
}

bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool skipsComma = data[0] & 1;
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    const CIdentityVersions v = ParseIdentityVersions(line, skipsComma);

    FUZZ_CHECK(v.nMasterScan >= -1 && v.nMasterScan <= 1);
    FUZZ_CHECK(v.nSlaveScan >= -1 && v.nSlaveScan <= 1);

    const size_t dash = line.rfind('-');
    float slave = 0.0f;
    const int slaveScan = dash == std::string::npos ? -1 : Scan(line, dash + 1, slave);
    const size_t comma = line.rfind(',');
    const size_t masterStart =
        comma == std::string::npos ? (skipsComma ? 1 : 0) : comma + (skipsComma ? 2 : 1);
    float master = 0.0f;
    const int masterScan = Scan(line, masterStart, master);
    FUZZ_CHECK(v.nSlaveScan == slaveScan);
    FUZZ_CHECK(v.nMasterScan == masterScan);

    const int sum = masterScan + slaveScan;
    FUZZ_CHECK(v.bMasterStored == (sum == 1 || sum == 2));
    FUZZ_CHECK(v.bSlaveStored == (sum == 2));
    if (v.bMasterStored)
        FUZZ_CHECK(Same(v.fMaster, masterScan == 1 ? master : 0.0f));
    if (v.bSlaveStored)
        FUZZ_CHECK(Same(v.fSlave, slave));
    return 0;
}
