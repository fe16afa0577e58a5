#include "wizard/PasswordHash.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/Hex.h"

namespace {

// About 0.1 to 0.3 s and 128 MiB for one check on a desktop: slow for
// guessing, quick enough for a dialog.
constexpr unsigned long long kOpsLimit = 3;
constexpr size_t kMemLimit = size_t{128} << 20;  // bytes

// Made once with crypto_pwhash_str_alg(kOpsLimit, kMemLimit, Argon2id).
constexpr const char kDefaultRecord[] =
    "$argon2id$v=19$m=131072,t=3,p=1$ZJ3qeucLVV3QQ0klquZPBg$mYEzVjYn4jSgSerINbvH1IVpH7Rd4RFyhXYsMzxNilI";

bool Ready()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool IsArgonRecord(const std::string& record) { return record.rfind("$argon2", 0) == 0; }

// "<salt-hex>$<sha256-hex>" of salt bytes followed by the password.
bool MatchesLegacy(const std::string& record, const std::string& password)
{
    const size_t dollar = record.find('$');
    if (dollar == std::string::npos || dollar == 0)
        return false;
    std::vector<uint8_t> salt, hash;
    if (!HexBytes(record.substr(0, dollar), salt) || !HexBytes(record.substr(dollar + 1), hash) ||
        hash.size() != crypto_hash_sha256_BYTES)
        return false;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, salt.data(), salt.size());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return sodium_memcmp(digest, hash.data(), sizeof digest) == 0;
}

}  // namespace

const char* CPasswordHash::DefaultRecord() { return kDefaultRecord; }

std::string CPasswordHash::MakeRecord(const std::string& password)
{
    char out[crypto_pwhash_STRBYTES];
    if (!Ready() || crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                                          crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::string();
    return out;
}

bool CPasswordHash::Matches(const std::string& record, const std::string& password)
{
    if (!Ready())
        return false;
    if (!IsArgonRecord(record))
        return MatchesLegacy(record, password);
    if (record.size() >= crypto_pwhash_STRBYTES)
        return false;  // the library wants it NUL-terminated within its buffer size
    return crypto_pwhash_str_verify(record.c_str(), password.data(), password.size()) == 0;
}

bool CPasswordHash::IsCurrent(const std::string& record)
{
    return Ready() && IsArgonRecord(record) && record.size() < crypto_pwhash_STRBYTES &&
           crypto_pwhash_str_needs_rehash(record.c_str(), kOpsLimit, kMemLimit) == 0;
}
