#pragma once
// Text helpers of the instrument protocol, kept free of the engine so they
// can be checked on their own.
#include <string>

// The low 8 bits of `value` as exactly two upper-case hexadecimal digits.
std::string ByteToHex(int value);

// Appends the 8-bit sum of every character but the first (the frame's SOH)
// as two upper-case hexadecimal digits.
void AppendChecksum(std::string& text);

// The framed slave boot command for a real port: SOH, channel, command code
// 10, checksum, ETX.
std::string SlaveBootFrame(int channel);

// What one identity reply yields. The scan results: 1 a whole decimal
// number, 0 anything else, -1 an empty or blank field.
struct CIdentityVersions {
    int nMasterScan = -1;
    int nSlaveScan = -1;
    bool bMasterStored = false;
    bool bSlaveStored = false;
    float fMaster = 0.0f;  // meaningful when bMasterStored
    float fSlave = 0.0f;   // meaningful when bSlaveStored
};

// The versions ride in the last field, "master-slave", after the last comma:
// the master field is the number after that comma (blanks skipped, so a
// comma with or without a blank after it reads the same), the slave field
// the number after the last dash. Each must be a number as a whole: "1.08",
// never the first four characters of " 1.08".
CIdentityVersions ParseIdentityVersions(const std::string& line);

// The model field of an identity reply ("QOR40-15" in "KELDMORE, QOR40-15,
// 123123123, 1.08-1.02"): the second comma-separated field, blanks trimmed;
// empty when the line has no second field.
std::string IdentityModel(const std::string& line);

// Who the instrument says it is: the comma-separated fields before the
// versions, "MAKER, MODEL, SERIAL, master-slave", blanks trimmed (the model
// as IdentityModel reads it). A field the line does not have is empty.
struct CIdentityFields {
    std::string strMaker;
    std::string strModel;
    std::string strSerial;
};
CIdentityFields ParseIdentityFields(const std::string& line);

// The access code of the clear-flash command: exactly four decimal digits.
bool IsValidAccessCode(const std::string& code);
