#include "wizard/StringTable.h"

#include "wizard/Variant.h"

namespace {

struct Entry {
    int id;
    const char* text;
};

// Texts shared by both builds; a variant's table overrides or removes them.
const Entry kStrings[] = {
    {IDS_WIZARD_TITLE, " Tarvell Flash Download Wizard"},
    {IDS_SERIAL_TITLE, "Serial Port Selection"},
    {IDS_DEMO_TITLE, "Choose Wizard Mode"},
    {IDS_TEST_TITLE, "Test Serial Port"},
    {IDS_NO_ANSWER,
     "Unable to communicate with hardware.\n\nPress <Back to reselect the serial port, or Cancel to\nabort this "
     "Wizard."},
    {IDS_SERIAL_OK, "\n\nSerial communications OK.  Click Next to proceed."},
    {IDS_VERSIONS_CORRUPT,
     "\n\nVersion information return by hardware is corrupt.  Recycle the power,\nthen click <Back and try "
     "again."},
    {IDS_FINISH_TITLE, "Flash Download Summary"},
    {IDS_VERSIONS_TITLE, "Firmware Versions"},
    {IDS_DOWNLOAD_COMPLETE_NEXT, "\n\nDownload complete.  Click Next to continue."},
    {IDS_VALIDATING_SLAVE_FMON, "Validating Slave Flash Monitor version..."},
    {IDS_DOWNLOADING_RECORDS_LINE, "\nDownloading data records..."},
    {IDS_CONNECT_TITLE, "Connect to Master Flash Monitor"},
    {IDS_MASTER_TARGET_TITLE, "Download Master Target"},
    {IDS_JUMPING_SLAVE_FMON, "Jumping to Slave Flash Monitor..."},
    {IDS_UNATTENDED_TITLE, "Unattended Operation"},
    {IDS_QUIT_DURING_DOWNLOAD,
     "Quitting during the download process will leave\nyour hardware in an unusable state.\n\nAre you sure you "
     "want to quit right now?"},
    {IDS_LINK_LOST, "\n\nSerial communications lost."},
    {IDS_DOWNLOAD_COMPLETE, "\n\nDownload complete."},
    {IDS_DOWNLOADING_RECORDS, "Downloading data records..."},
    {IDS_PASSWORD_WRONG, "Password incorrect!"},
    {IDS_PASSWORD_PROMPT, "Enter the password to disable version validation."},
    {IDS_VALIDATION_OFF, "Auto validation of version selections now disabled!"},
    {IDS_SOFTWARE_VERSION, "Wizard Software version: "},
    {IDS_CONFIRM_CANCEL, "Are you sure you want to cancel the current operation and close the application!"},
    {IDS_SELECTION_CHANGED,
     "Some versions of Master and Slave firmware are not compatible with each other.\n\nYour selections have "
     "been changed to a valid combination!\nPlease review and validate them again."},
    {IDS_SELECTION_VALID, "This combination of firmware versions is valid."},
    {IDS_ALLOW_UNVALIDATED,
     "Press OK and your current selections will be allowed without validation!\nPress Cancel to review your "
     "selections and optionally validate them again."},
    {IDS_MASTER_FIRMWARE_VERSION, "Master Firmware version: "},
    {IDS_ONE_INSTANCE,
     "There can be only one instance of the Vorlane Application!\nIf you want to restart or run a different "
     "version please close the open application first!"},
    {IDS_SLAVE_FIRMWARE_VERSION, "Slave  Firmware version: "},
    {IDS_CONFIRM_VERSIONS,
     "\n\nIf this is not correct please exit the Wizard.\nOther firmware versions are available on the "
     "CD.\nRefer to the Help file for more information.\n\nDo you want to Continue?"},
    {IDS_CONNECTING, "\nPlease wait while the Wizard connects to the hardware..."},
    {IDS_JUMPING_MASTER_FMON, "\nJumping to Master Flash Monitor..."},
    {IDS_MASTER_FMON_REACHED, "\n\nJump to Master Flash Monitor Complete.  Click Next to continue."},
    {IDS_DOWNLOAD_COMPLETE_LAST, "Download complete."},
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
