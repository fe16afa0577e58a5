#pragma once
// The images and version tables one wizard variant carries. A program
// links one variant's set and finds it with FindResource; these look-ups
// reach one variant's set by itself, for a binary that links both (their
// resources share types and names, so FindResource would give either).
#include "platform/Resources.h"

const CResource* FindFirmwareFyx(const char* type, const char* name);  // in firmware_fyx
const CResource* FindFirmwareQor(const char* type, const char* name);  // in firmware_qor
