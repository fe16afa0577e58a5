/*
 * Deletes the profile's key with its subkeys, ignoring any failure.
 */
#include "StoredProfile.h"

#include <windows.h>

void RemoveStoredProfile(const std::string& profilePath)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, profilePath.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, profilePath.c_str());
}
