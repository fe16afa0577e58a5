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

// What one identity reply yields. The scan results are those of "%f":
// 1 a number, 0 no number, -1 an empty or blank field.
struct CIdentityVersions {
    int nMasterScan = -1;
    int nSlaveScan = -1;
    bool bMasterStored = false;
    bool bSlaveStored = false;
    float fMaster = 0.0f;  // meaningful when bMasterStored
    float fSlave = 0.0f;   // meaningful when bSlaveStored
};

// The versions ride in the last field, "master-slave", after the last comma.
// `masterFieldSkipsComma`: the master field starts two characters after the
// last comma (one after the start without a comma) instead of one.
CIdentityVersions ParseIdentityVersions(const std::string& line, bool masterFieldSkipsComma);

// Who the instrument says it is: the comma-separated fields before the
// versions, "MAKER, MODEL, SERIAL, master-slave", blanks trimmed. A field
// the line does not have is empty.
struct CIdentityFields {
    std::string strMaker;
    std::string strModel;
    std::string strSerial;
};
CIdentityFields ParseIdentityFields(const std::string& line);

// The access code of the clear-flash command: exactly four decimal digits.
bool IsValidAccessCode(const std::string& code);
