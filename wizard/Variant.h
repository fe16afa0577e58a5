#pragma once
// What tells the two wizard builds apart, as data: each program's main
// picks one descriptor; the code has no switch per build. Qor and Drav are
// the product lines (docs/glossary.md).

#include "transport/ComPortSetup.h"

#include <cstddef>
#include <string>

struct CStringOverride {
    int id;            // 0 ends the table
    const char* text;  // null: the build has no such string
};

struct CVariant {
    const char* pszName;              // program, application and log name
    const char* pszKey;               // the build's key: firmware set, tests (cmake/Variants.cmake)
    int nVariant;                     // 1 (Qor line only) or 2 (Qor and Drav)
    const CStringOverride* pStringOverrides;

    // Port and link.
    ComPortSetup portSetup;           // what a freshly opened COM port does
    bool bSlaveVersionAcceptsPN;      // "PN:" also completes the slave version query

    // Welcome page.
    const char* pszWelcomeText;
    bool bWelcomeShowsSlaveLine;      // false: software and firmware lines only
    const char* pszSoftwareLineInitial;
    const char* pszMasterLineInitial;
    const char* pszMasterFirmware;    // the master version this build carries
    const char* pszSlaveFirmware;     // the slave version this build carries
    bool bFirmwareFromSpecialBuild;   // firmware text read from the version block

    // Serial page.
    const char* pszSerialText1;
    const char* pszSerialText3;

    // Test page.
    bool bNoPresenceRecovery;         // failure box, m_bNoPresence and the recovery path

    // Versions page.
    const char* pszVersionsIntro;
    const char* pszMasterCheck;
    const char* pszSlaveCheck;
    const char* pszSlaveWarning;
    bool bHasCheckAll;
    bool bHasClearFlash;

    // Connect and master download pages.
    const char* pszConnectText;
    bool bHasRetry;
    bool bConnectResetsAndAsks;       // activation resets the engine and shows the power-cycle box
    bool bMasterPageResetsOnActivate;

    // Finish page: report text and log line of each entry.
    const char* pszReportMaster;
    const char* pszLogMaster;
    const char* pszReportSlave;
    const char* pszLogSlave;
    const char* pszReportChannels;
    const char* pszLogChannels;

    // Welcome picture: the product lines this build is for.
    const char* pszProductLines;

    // Versions page: an identity whose model does not begin with "QOR" is
    // named and asked about (the build serves the Qor line alone).
    bool bChecksQorModel;
};

extern const CVariant g_VariantFyx;  // variant two, VorlaneFyx
extern const CVariant g_VariantQor;  // variant one, VorlaneQor

// Every descriptor, and the one of a key ("fyx", "qor"; null when none has it).
const CVariant* const* Variants(size_t& count);
const CVariant* FindVariant(const std::string& key);

// The running build's descriptor (VorlaneFyx until a program chooses).
const CVariant& Variant();
void SetVariant(const CVariant& variant);
