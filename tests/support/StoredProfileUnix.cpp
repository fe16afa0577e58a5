/*
 * Deletes the file at the profile's path, ignoring any failure.
 */
#include "StoredProfile.h"

#include <cstdio>

void RemoveStoredProfile(const std::string& profilePath) { std::remove(profilePath.c_str()); }
