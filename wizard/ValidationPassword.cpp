#include "wizard/ValidationPassword.h"

#include <vector>

#include "platform/Hex.h"
#include "platform/Profile.h"
#include "platform/SecureRandom.h"
#include "platform/TextLocale.h"
#include "wizard/Sha256.h"

namespace {

constexpr size_t kSaltBytes = 16;

bool FromHex(const std::string& hex, std::vector<uint8_t>& out)
{
    return !hex.empty() && HexBytes(hex, out);
}

std::string RandomSaltHex()
{
    uint8_t salt[kSaltBytes];
    FillSecureRandom(salt, sizeof salt);
    return CSha256::Hex(salt, sizeof salt);
}

std::string HashHex(const std::vector<uint8_t>& salt, const std::string& password)
{
    CSha256 h;
    h.Update(salt.data(), salt.size());
    h.Update(LowerCaseUtf8(password));
    return CSha256::Hex(h.Final());
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;  // no early exit: the time does not tell how much matched
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string LowerCaseUtf8(const std::string& text) { return LowerCaseUtf8Text(text); }

std::string MakePasswordRecord(const std::string& password, const std::string& saltHex)
{
    std::string hex = saltHex.empty() ? RandomSaltHex() : saltHex;
    std::vector<uint8_t> salt;
    if (!FromHex(hex, salt))
        return std::string();
    return hex + "$" + HashHex(salt, password);
}

bool PasswordMatchesRecord(const std::string& typed, const std::string& record)
{
    size_t dollar = record.find('$');
    if (dollar == std::string::npos)
        return false;
    std::vector<uint8_t> salt, hash;
    if (!FromHex(record.substr(0, dollar), salt) || !FromHex(record.substr(dollar + 1), hash) || hash.size() != 32)
        return false;
    std::string expected = CSha256::Hex(hash.data(), hash.size());
    return SameText(HashHex(salt, typed), expected);
}

bool CheckValidationPassword(const std::string& typed)
{
    CProfile& profile = Profile();
    std::string record = profile.GetString(kPasswordSection, kPasswordKey, std::string());
    if (record.empty()) {
        record = MakePasswordRecord(kDefaultValidationPassword);
        profile.WriteString(kPasswordSection, kPasswordKey, record);
    }
    return PasswordMatchesRecord(typed, record);
}
