/*
 * Holds the two wizard builds as constant descriptors and keeps track of the one in force. A
 * program picks a descriptor, directly or by key through FindVariant, and hands it to SetVariant;
 * the pages then read their texts, versions and switches through Variant(). The only state that
 * changes is one atomic pointer shared by the whole program. The choice has to be made before the
 * pages are built, because code that asks earlier gets the Fyx descriptor.
 */
#include "wizard/Variant.h"

#include "wizard/Resource.h"

#include <atomic>

namespace {

// Texts that read differently in the Qor build, keyed by resource id. Null text does not end the
// table: the row for IDS_SLAVE_FIRMWARE_VERSION says that this build lacks the string, which fits
// bWelcomeShowsSlaveLine being false. The row with id 0 is the end, so new rows go above it.
const CStringOverride kQorStrings[] = {
    {IDS_NO_ANSWER,
     "Unable to communicate with Qor hardware.\n\nPress <Back to reselect the serial port, or Cancel to\nabort "
     "this Wizard."},
    {IDS_VERSIONS_CORRUPT,
     "\n\nVersion information return by Qyl hardware is corrupt.  Recycle the power,\nthen click <Back and try "
     "again."},
    {IDS_VERSIONS_TITLE, "Qor Firmware Versions"},
    {IDS_SOFTWARE_VERSION, "Software version: "},
    {IDS_MASTER_FIRMWARE_VERSION, "Firmware version: "},
    {IDS_SLAVE_FIRMWARE_VERSION, nullptr},
    {0, nullptr},
};

}  // namespace

// The designated initialisers must follow the member order of CVariant. The two firmware versions
// are texts here, while the versions page compares numbers from the embedded table "FLASH", so a
// new carried version concerns both places.
const CVariant g_VariantFyx = {
    .pszName = "VorlaneFyx",
    .pszKey = "fyx",
    .nVariant = 2,
    .pStringOverrides = nullptr,
    .portSetup = ComPortSetup{},  // both lines asserted, software flow control as the system had it
    .bSlaveVersionAcceptsPN = true,
    .pszWelcomeText =
        "Welcome to the Tarvell Flash Download Wizard.  This Wizard will guide you through the steps required to "
        "upgrade the flash firmware in your Keldmore Qor or Drav power supply.  It is intended for the K720 and K721 "
        "options only.",
    .bWelcomeShowsSlaveLine = true,
    .pszSoftwareLineInitial = "Wizard Software version: x.x.x.x",
    .pszMasterLineInitial = "Master Firmware version: x.xx",
    .pszMasterFirmware = "2.03",
    .pszSlaveFirmware = "2.00",
    .bFirmwareFromSpecialBuild = false,
    .pszSerialText1 = "Vorlane needs to know which serial port is being used to communicate with your power supply.",
    .pszSerialText3 =
        "Make sure that your power supply is switched on and the serial cable is properly connected, then click Next.",
    .bNoPresenceRecovery = true,
    .pszVersionsIntro =
        "From the list below, select which firmware in your system you wish to be updated. In order to update a slave "
        "module you must select the correct channel number(s) for the slave(s). Channel 01 is always the slave code "
        "resident in the Master Unit.",
    .pszMasterCheck = "Master",
    .pszSlaveCheck = "Slave",
    .pszSlaveWarning = "To upgrade a slave you must select upgrade Slave and select a valid channel! ",
    .bHasCheckAll = true,
    .bHasClearFlash = false,
    .pszConnectText = "If you haven't yet, please cycle the power to the supply so the Wizard can connect !!!",
    .bHasRetry = true,
    .bConnectResetsAndAsks = true,
    .bMasterPageResetsOnActivate = true,
    .pszReportMaster = "\nMaster Application Upgraded from v%s to v%s",
    .pszLogMaster = "Master Application Upgraded from v%s to v%s",
    .pszReportSlave = "\nSlave Applications Upgraded to v%s",
    .pszLogSlave = "Slave Application Upgraded to v%s",
    .pszReportChannels = "\nFyx Slave Channel(s) Upgraded:\n   :",
    .pszLogChannels = "Slave Channel(s) Upgraded:",
    .pszProductLines = "Qor / Drav",
    .bChecksQorModel = false,
};

// Differs from Fyx in behaviour as well as wording: it offers Clear Flash instead of Check All,
// has no retry, and asks about a model outside the Qor line. The report and log formats must take
// the same arguments as their Fyx counterparts: two strings for the master (from, to), one for the
// slave, none for the channels.
const CVariant g_VariantQor = {
    .pszName = "VorlaneQor",
    .pszKey = "qor",
    .nVariant = 1,
    .pStringOverrides = kQorStrings,
    .portSetup = kFlowReleasedSetup,
    .bSlaveVersionAcceptsPN = false,
    .pszWelcomeText =
        "Welcome to the Tarvell Flash Download Wizard.  This Wizard will guide you through the steps required to "
        "upgrade the flash firmware in your Keldmore Qor power supply.  It is intended for the K720 and K721 options "
        "only.",
    .bWelcomeShowsSlaveLine = false,
    .pszSoftwareLineInitial = "Software version: x.x.x.x",
    .pszMasterLineInitial = "Firmware version: x.xx",
    .pszMasterFirmware = "1.20",
    .pszSlaveFirmware = "1.10",
    .bFirmwareFromSpecialBuild = true,
    .pszSerialText1 =
        "Vorlane needs to know which serial port is being used to communicate with your Qor power supply.",
    .pszSerialText3 =
        "Make sure that your Qor power supply is switched on and the serial cable is properly connected, then click "
        "Next.",
    .bNoPresenceRecovery = false,
    .pszVersionsIntro =
        "From the list below, select which firmware in your Qor hardware you wish to be updated. In order to update a "
        "slave module you must select the correct channel number(s) for the slave(s). Channel 01 is always the slave "
        "code in the Master Unit.",
    .pszMasterCheck = "Qor Master",
    .pszSlaveCheck = "Qor Slave",
    .pszSlaveWarning = "To upgrade a slave you must select upgrade Qor Slave and select a valid channel! ",
    .bHasCheckAll = false,
    .bHasClearFlash = true,
    .pszConnectText = "Please cycle the power to the Qor so the Wizard can connect !!!",
    .bHasRetry = false,
    .bConnectResetsAndAsks = false,
    .bMasterPageResetsOnActivate = false,
    .pszReportMaster = "\nQor Master Application Upgraded from v%s to v%s",
    .pszLogMaster = "Qor Master Application Upgraded from v%s to v%s",
    .pszReportSlave = "\nQor Slave Applications Upgraded to v%s",
    .pszLogSlave = "Qor Slave Application Upgraded to v%s",
    .pszReportChannels = "\nQor Slave Channel(s) Upgraded:\n   :",
    .pszLogChannels = "Qor Slave Channel(s) Upgraded:",
    .pszProductLines = "Qor",
    .bChecksQorModel = true,
};

namespace {
// Starts at a valid descriptor, so Variant() can dereference it without a null check, even while
// other globals are being initialised.
std::atomic<const CVariant*> g_pVariant{&g_VariantFyx};
// FindVariant and Variants see just what is listed here; a new build needs a row.
const CVariant* const kVariants[] = {&g_VariantFyx, &g_VariantQor};
}  // namespace

// `count` is an output. The table returned is static, so the caller does not free it.
const CVariant* const* Variants(size_t& count)
{
    count = sizeof(kVariants) / sizeof(kVariants[0]);
    return kVariants;
}

// The match is exact and depends on letter case: "qor" finds g_VariantQor, "Qor" gives null.
const CVariant* FindVariant(const std::string& key)
{
    for (const CVariant* v : kVariants)
        if (key == v->pszKey)
            return v;
    return nullptr;
}

// A reference obtained earlier keeps naming the old descriptor after a later SetVariant.
const CVariant& Variant() { return *g_pVariant.load(); }

// Stores the address, not a copy, so the descriptor must outlive every use; a temporary would
// leave the pointer dangling.
void SetVariant(const CVariant& variant) { g_pVariant.store(&variant); }
