#pragma once
// Builds the record text of one firmware image: finds the embedded image,
// unpacks it into one CR LF line per record (slave lines addressed to a
// channel) and checks that the text fits the buffer its header announces.
// Runs without the engine's lock; the engine swaps the result in.
#include <cstddef>
#include <cstdint>
#include <string>

struct CRecordText {
    // Zero-filled block of nSize bytes holding the lines; the unused tail
    // reads as NUL, which ends the line reader. The caller frees it with
    // free(). nullptr when the build failed.
    unsigned char* pText = nullptr;
    size_t nSize = 0;            // bytes
    uint32_t nRecordCount = 0;   // as the header announces
    size_t nLines = 0;           // records the image holds
    std::string strName;         // the resource name looked up
    std::string strSha256;       // of the packed image's bytes, once found
    std::string strError;        // why the build failed
};

// Looks the image up as `baseName`, or `baseName` + "_DEMO" when the
// simulated port is installed. false with out.strError set on failure.
bool BuildRecordText(const char* type, const char* baseName, bool slave, int channel, CRecordText& out);
