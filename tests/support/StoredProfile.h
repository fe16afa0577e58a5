#pragma once
// Removes everything a profile stored (CProfile::Path(): its file on Linux,
// its key under HKEY_CURRENT_USER on Windows), so it reads as defaults again.
#include <string>

void RemoveStoredProfile(const std::string& profilePath);
