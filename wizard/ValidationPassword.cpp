#include "wizard/ValidationPassword.h"

#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

#include "platform/Hex.h"
#include "platform/Profile.h"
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
    size_t got = 0;
    while (got < sizeof salt) {
        ssize_t n = getrandom(salt + got, sizeof salt - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof salt) {
        // No getrandom: the kernel's pool through the device.
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            while (got < sizeof salt) {
                ssize_t n = read(fd, salt + got, sizeof salt - got);
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            close(fd);
        }
    }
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

std::string LowerCaseUtf8(const std::string& text)
{
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // The conversions follow the thread's locale: UTF-8 for the while.
    locale_t old = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
    std::string out;
    mbstate_t in{};
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        wchar_t wc = 0;
        size_t n = utf8 ? mbrtowc(&wc, p, left, &in) : static_cast<size_t>(-1);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            // Not UTF-8 here: ASCII rule for this byte.
            char c = *p;
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            in = mbstate_t{};
            ++p;
            --left;
            continue;
        }
        wchar_t lower = utf8 ? towlower_l(wc, utf8) : wc;
        char buf[8];
        mbstate_t st{};
        size_t m = wcrtomb(buf, lower, &st);
        if (m == static_cast<size_t>(-1))
            out.append(p, n);
        else
            out.append(buf, m);
        p += n;
        left -= n;
    }
    if (utf8)
        uselocale(old);
    return out;
}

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
