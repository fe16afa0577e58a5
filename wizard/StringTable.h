#pragma once
// The wizard's string table: texts by number, with the variant's overrides.
#include "wizard/Resource.h"  // the IDS_ ids

#include <string>

// The text of string `id` (an IDS_ id of Resource.h) for the running variant; empty when the table has
// no such string (variant one has no string 60).
std::string LoadString(int id);
bool HasString(int id);
