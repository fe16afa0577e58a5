// Compiled once per variant, FIRMWARE_VARIANT naming it (fyx or qor). The
// symbols are the ones vorlane_embed_resources defines for target
// firmware_<variant>: vres_<target>_<type>_<name> and ..._end.
#include "firmware/FirmwareSet.h"

#include <cstring>

// Builds a static table of one variant's embedded resources from their start and end symbols, and
// looks entries up by type and name. FW_RESOURCE declares the two symbols of a resource and
// FW_ENTRY turns them into a table row, so each resource needs a line in both lists.
#define FW_CAT2(a, b) a##b
// The extra level lets arguments such as FW_TARGET expand before ## joins them.
#define FW_CAT(a, b) FW_CAT2(a, b)
#define FW_TARGET FW_CAT(vres_firmware_, FIRMWARE_VARIANT)
#define FW_RESOURCE(type, name)                                                 \
    extern "C" const unsigned char FW_CAT(FW_TARGET, _##type##_##name)[];       \
    extern "C" const unsigned char FW_CAT(FW_TARGET, _##type##_##name##_end)[];
#define FW_ENTRY(type, name)                                                    \
    CResource{#type, #name, FW_CAT(FW_TARGET, _##type##_##name),                \
              static_cast<size_t>(FW_CAT(FW_TARGET, _##type##_##name##_end) -   \
                                  FW_CAT(FW_TARGET, _##type##_##name))}

FW_RESOURCE(KOLV, FLASH)
FW_RESOURCE(KOLV, FLASH_DEMO)
FW_RESOURCE(VUSK, FLASH)
FW_RESOURCE(VUSK, FLASH_DEMO)
FW_RESOURCE(INI, FLASH)
FW_RESOURCE(INI, FLASH_DEMO)

namespace {
const CResource kSet[] = {
    FW_ENTRY(KOLV, FLASH), FW_ENTRY(KOLV, FLASH_DEMO), FW_ENTRY(VUSK, FLASH),
    FW_ENTRY(VUSK, FLASH_DEMO), FW_ENTRY(INI, FLASH), FW_ENTRY(INI, FLASH_DEMO),
};
}  // namespace

// Names must match exactly, case included. The result points into the static table, so callers
// must not free it.
const CResource* FW_CAT(FindFirmware, FIRMWARE_FUNCTION)(const char* type, const char* name)
{
    if (!type || !name)
        return nullptr;
    for (const CResource& r : kSet)
        if (std::strcmp(r.type, type) == 0 && std::strcmp(r.name, name) == 0)
            return &r;
    return nullptr;
}
