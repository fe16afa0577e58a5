#include "wizard/Variant.h"

#include <atomic>

namespace {

const CStringOverride kQorStrings[] = {
    {5, "Unable to communicate with Qor hardware.\n\nPress <Back to reselect the serial port, or Cancel to\nabort "
        "this Wizard."},
    {8, "\n\nVersion information return by Qyl hardware is corrupt.  Recycle the power,\nthen click <Back and try "
        "again."},
    {10, "Qor Firmware Versions"},
    {52, "Software version: "},
    {58, "Firmware version: "},
    {60, nullptr},
    {0, nullptr},
};

}  // namespace

const CVariant g_VariantFyx = {
    "VorlaneFyx",
    2,
    nullptr,
    false,
    true,
    "Welcome to the Tarvell Flash Download Wizard.  This Wizard will guide you through the steps required to "
    "upgrade the flash firmware in your Keldmore Qor or Drav power supply.  It is intended for the K720 and K721 "
    "options only.",
    true,
    "Wizard Software version: x.x.x.x",
    "Master Firmware version: x.xx",
    "2.03",
    "2.00",
    false,
    "Vorlane needs to know which serial port is being used to communicate with your power supply.",
    "Make sure that your power supply is switched on and the serial cable is properly connected, then click Next.",
    true,
    "From the list below, select which firmware in your system you wish to be updated. In order to update a slave "
    "module you must select the correct channel number(s) for the slave(s). Channel 01 is always the slave code "
    "resident in the Master Unit.",
    "Master",
    "Slave",
    "To upgrade a slave you must select upgrade Slave and select a valid channel! ",
    true,
    false,
    "If you haven't yet, please cycle the power to the supply so the Wizard can connect !!!",
    true,
    true,
    true,
    "\nMaster Application Upgraded from v%s to v%s",
    "Master Application Upgraded from v%s to v%s",
    "\nSlave Applications Upgraded to v%s",
    "Slave Application Upgraded to v%s",
    "\nFyx Slave Channel(s) Upgraded:\n   :",
    "Slave Channel(s) Upgraded:",
    "Qor / Drav",
    false,
};

const CVariant g_VariantQor = {
    "VorlaneQor",
    1,
    kQorStrings,
    true,
    false,
    "Welcome to the Tarvell Flash Download Wizard.  This Wizard will guide you through the steps required to "
    "upgrade the flash firmware in your Keldmore Qor power supply.  It is intended for the K720 and K721 options "
    "only.",
    false,
    "Software version: x.x.x.x",
    "Firmware version: x.xx",
    "1.20",
    "1.10",
    true,
    "Vorlane needs to know which serial port is being used to communicate with your Qor power supply.",
    "Make sure that your Qor power supply is switched on and the serial cable is properly connected, then click "
    "Next.",
    false,
    "From the list below, select which firmware in your Qor hardware you wish to be updated. In order to update a "
    "slave module you must select the correct channel number(s) for the slave(s). Channel 01 is always the slave "
    "code in the Master Unit.",
    "Qor Master",
    "Qor Slave",
    "To upgrade a slave you must select upgrade Qor Slave and select a valid channel! ",
    false,
    true,
    "Please cycle the power to the Qor so the Wizard can connect !!!",
    false,
    false,
    false,
    "\nQor Master Application Upgraded from v%s to v%s",
    "Qor Master Application Upgraded from v%s to v%s",
    "\nQor Slave Applications Upgraded to v%s",
    "Qor Slave Application Upgraded to v%s",
    "\nQor Slave Channel(s) Upgraded:\n   :",
    "Qor Slave Channel(s) Upgraded:",
    "Qor",
    true,
};

namespace {
std::atomic<const CVariant*> g_pVariant{&g_VariantFyx};
}

const CVariant& Variant() { return *g_pVariant.load(); }

void SetVariant(const CVariant& variant) { g_pVariant.store(&variant); }
