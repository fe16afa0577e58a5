#pragma once
// The one place where validation passwords are hashed: a slow, salted,
// memory-hard hash from a maintained library (libsodium's crypto_pwhash,
// Argon2id). A build without libsodium (Windows with MinGW) supplies its own
// source file with these functions instead, on the system's PBKDF2
// (BCryptDeriveKeyPBKDF2) and its own default record.
//
// Passwords arrive here in their canonical form (lower case); the records
// are self-describing texts fit for a settings file.
#include <string>

class CPasswordHash {
public:
    // The record of the default password. The program carries only this,
    // never the password.
    static const char* DefaultRecord();
    // A new record for `password` with a fresh salt; empty when the hash
    // could not be made (no memory).
    static std::string MakeRecord(const std::string& password);
    // Whether `password` matches `record`: a record of ours, or one of the
    // older "<salt-hex>$<sha256-hex>" kind. False for anything malformed.
    static bool Matches(const std::string& record, const std::string& password);
    // Whether `record` is of our kind and strength; a matching record that
    // is not gets replaced by a fresh one.
    static bool IsCurrent(const std::string& record);
};
