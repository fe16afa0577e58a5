#include "wizard/PasswordHash.h"

#include "platform/Format.h"
#include "platform/Hex.h"
#include "platform/SecureRandom.h"
#include "platform/WinApi.h"

#include <bcrypt.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Windows has no libsodium for this compiler: the system's PBKDF2 with
// HMAC-SHA-256, salted, many rounds. Records read
// "$pbkdf2-sha256$i=<rounds>$<salt-hex>$<hash-hex>".

namespace {

constexpr unsigned long kRounds = 600000;  // about 0.2 s on a desktop
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr const char kPrefix[] = "$pbkdf2-sha256$i=";

// Made once from the default password with a fixed salt.
constexpr const char kDefaultRecord[] =
    "$pbkdf2-sha256$i=600000$6a1f4c9e2b7d58a3c0e41f9b27d6835e$"
    "40e943a84eb1c81e7d57ddebc93720a2e153fa65740f4d3d67065c9091c9e119";

bool Derive(const std::string& password, const std::vector<uint8_t>& salt, unsigned long rounds, uint8_t* out)
{
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
        return false;
    NTSTATUS s = BCryptDeriveKeyPBKDF2(alg, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
                                       static_cast<ULONG>(password.size()), const_cast<PUCHAR>(salt.data()),
                                       static_cast<ULONG>(salt.size()), rounds, out, kHashBytes, 0);
    BCryptCloseAlgorithmProvider(alg, 0);
    return s >= 0;
}

bool Sha256(const std::vector<uint8_t>& salt, const std::string& password, uint8_t* out)
{
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
        return false;
    bool ok = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
              BCryptHashData(hash, const_cast<PUCHAR>(salt.data()), static_cast<ULONG>(salt.size()), 0) >= 0 &&
              BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
                             static_cast<ULONG>(password.size()), 0) >= 0 &&
              BCryptFinishHash(hash, out, kHashBytes, 0) >= 0;
    if (hash)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

// No early exit: the time does not tell how much matched.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n)
{
    unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct CRecord {
    unsigned long rounds = 0;
    std::vector<uint8_t> salt, hash;
};

bool Parse(const std::string& record, CRecord& r)
{
    if (record.rfind(kPrefix, 0) != 0)
        return false;
    const char* p = record.c_str() + std::strlen(kPrefix);
    char* end = nullptr;
    r.rounds = std::strtoul(p, &end, 10);
    if (end == p || *end != '$' || r.rounds == 0 || r.rounds > 100000000)
        return false;
    std::string rest(end + 1);
    size_t dollar = rest.find('$');
    return dollar != std::string::npos && HexBytes(rest.substr(0, dollar), r.salt) && !r.salt.empty() &&
           HexBytes(rest.substr(dollar + 1), r.hash) && r.hash.size() == kHashBytes;
}

// "<salt-hex>$<sha256-hex>" of salt bytes followed by the password.
bool MatchesLegacy(const std::string& record, const std::string& password)
{
    const size_t dollar = record.find('$');
    if (dollar == std::string::npos || dollar == 0)
        return false;
    std::vector<uint8_t> salt, hash;
    if (!HexBytes(record.substr(0, dollar), salt) || !HexBytes(record.substr(dollar + 1), hash) ||
        hash.size() != kHashBytes)
        return false;
    uint8_t digest[kHashBytes];
    return Sha256(salt, password, digest) && SameBytes(digest, hash.data(), kHashBytes);
}

std::string HexOf(const uint8_t* data, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += Format("%02x", data[i]);
    return out;
}

}  // namespace

const char* CPasswordHash::DefaultRecord() { return kDefaultRecord; }

std::string CPasswordHash::MakeRecord(const std::string& password)
{
    std::vector<uint8_t> salt(kSaltBytes);
    if (FillSecureRandom(salt.data(), salt.size()) != salt.size())
        return std::string();
    uint8_t hash[kHashBytes];
    if (!Derive(password, salt, kRounds, hash))
        return std::string();
    return Format("%s%lu$", kPrefix, kRounds) + HexOf(salt.data(), salt.size()) + "$" + HexOf(hash, kHashBytes);
}

bool CPasswordHash::Matches(const std::string& record, const std::string& password)
{
    if (record.rfind("$", 0) != 0)
        return MatchesLegacy(record, password);
    CRecord r;
    uint8_t hash[kHashBytes];
    return Parse(record, r) && Derive(password, r.salt, r.rounds, hash) && SameBytes(hash, r.hash.data(), kHashBytes);
}

bool CPasswordHash::IsCurrent(const std::string& record)
{
    CRecord r;
    return Parse(record, r) && r.rounds >= kRounds && r.salt.size() >= kSaltBytes;
}
