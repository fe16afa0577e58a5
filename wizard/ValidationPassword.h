#pragma once
// The password that switches version validation off. It is a setting of the
// profile, kept only as a salted SHA-256 record "<salt-hex>$<hash-hex>" of
// the lower-cased password; the record is made from the default the first
// time it is needed. The password itself is never stored or logged.
#include <string>

inline constexpr const char* kPasswordSection = "Settings";
inline constexpr const char* kPasswordKey = "ValidationPassword";
inline constexpr const char* kDefaultValidationPassword = "qwindle";

// True when `typed` is the password, in any letter case.
bool CheckValidationPassword(const std::string& typed);

// A record for `password` with a fresh random salt (or the salt given, hex).
std::string MakePasswordRecord(const std::string& password, const std::string& saltHex = std::string());
// True when `typed` matches `record`; false for a malformed record.
bool PasswordMatchesRecord(const std::string& typed, const std::string& record);
// Lower case of UTF-8 text, letter by letter (non-ASCII letters too).
std::string LowerCaseUtf8(const std::string& text);
