// Compiled once per variant, FIRMWARE_FUNCTION naming its look-up. On
// Windows the set is the program's own Win32 resources (a program carries
// one variant's), found by the system.
#include "firmware/FirmwareSet.h"

#define FW_CAT2(a, b) a##b
#define FW_CAT(a, b) FW_CAT2(a, b)

const CResource* FW_CAT(FindFirmware, FIRMWARE_FUNCTION)(const char* type, const char* name)
{
    if (!type || !name)
        return nullptr;
    return FindSystemResource(type, name);
}
