#include "wizard/StringTable.h"

#include "wizard/Variant.h"

namespace {

struct Entry {
    int id;
    const char* text;
};

// Texts shared by both builds; a variant's table overrides or removes them.
const Entry kStrings[] = {
    {1, " Tarvell Flash Download Wizard"},
    {2, "Serial Port Selection"},
    {3, "Choose Wizard Mode"},
    {4, "Test Serial Port"},
    {5, "Unable to communicate with hardware.\n\nPress <Back to reselect the serial port, or Cancel to\nabort this "
        "Wizard."},
    {6, "\n\nSerial communications OK.  Click Next to proceed."},
    {8, "\n\nVersion information return by hardware is corrupt.  Recycle the power,\nthen click <Back and try "
        "again."},
    {9, "Flash Download Summary"},
    {10, "Firmware Versions"},
    {12, "\n\nDownload complete.  Click Next to continue."},
    {15, "Validating Slave Flash Monitor version..."},
    {16, "\nDownloading data records..."},
    {17, "Connect to Master Flash Monitor"},
    {21, "Download Master Target"},
    {22, "Jumping to Slave Flash Monitor..."},
    {27, "Unattended Operation"},
    {28, "Quitting during the download process will leave\nyour hardware in an unusable state.\n\nAre you sure you "
         "want to quit right now?"},
    {29, "\n\nSerial communications lost."},
    {31, "\n\nDownload complete."},
    {39, "Downloading data records..."},
    {49, "Password incorrect!"},
    {50, "Enter the password to disable version validation."},
    {51, "Auto validation of version selections now disabled!"},
    {52, "Wizard Software version: "},
    {53, "Are you sure you want to cancel the current operation and close the application!"},
    {55, "Some versions of Master and Slave firmware are not compatible with each other.\n\nYour selections have "
         "been changed to a valid combination!\nPlease review and validate them again."},
    {56, "This combination of firmware versions is valid."},
    {57, "Press OK and your current selections will be allowed without validation!\nPress Cancel to review your "
         "selections and optionally validate them again."},
    {58, "Master Firmware version: "},
    {59, "There can be only one instance of the Vorlane Application!\nIf you want to restart or run a different "
         "version please close the open application first!"},
    {60, "Slave  Firmware version: "},
    {61, "\n\nIf this is not correct please exit the Wizard.\nOther firmware versions are available on the "
         "CD.\nRefer to the Help file for more information.\n\nDo you want to Continue?"},
    {63, "\nPlease wait while the Wizard connects to the hardware..."},
    {64, "\nJumping to Master Flash Monitor..."},
    {65, "\n\nJump to Master Flash Monitor Complete.  Click Next to continue."},
    {66, "Download complete."},
};

const char* Lookup(int id, bool& found)
{
    for (const CStringOverride* o = Variant().pStringOverrides; o && o->id != 0; ++o) {
        if (o->id == id) {
            found = o->text != nullptr;
            return o->text;
        }
    }
    for (const Entry& e : kStrings) {
        if (e.id == id) {
            found = true;
            return e.text;
        }
    }
    found = false;
    return nullptr;
}

}  // namespace

std::string LoadString(int id)
{
    bool found = false;
    const char* text = Lookup(id, found);
    return found ? std::string(text) : std::string();
}

bool HasString(int id)
{
    bool found = false;
    Lookup(id, found);
    return found;
}
