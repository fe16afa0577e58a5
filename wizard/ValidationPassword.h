#pragma once
// The password that switches version validation off. It is a setting of the
// profile, kept only as a slow salted hash of the lower-cased password
// (CPasswordHash); without a setting the default's record is used and
// stored. The password itself is never stored or logged, and the program
// carries only the default's hash. Older SHA-256 records still match and
// are replaced by a current one on their first match.
#include <string>

inline constexpr const char* kPasswordSection = "Settings";
inline constexpr const char* kPasswordKey = "ValidationPassword";

// True when `typed` is the password, in any letter case.
bool CheckValidationPassword(const std::string& typed);

// A record for `password` (any case) with a fresh salt.
std::string MakePasswordRecord(const std::string& password);
// True when `typed` matches `record`; false for a malformed record.
bool PasswordMatchesRecord(const std::string& typed, const std::string& record);
// Lower case of UTF-8 text, letter by letter (non-ASCII letters too).
std::string LowerCaseUtf8(const std::string& text);
