#pragma once
// Wall-clock time in UTC as records write it (ISO 8601); never sped up.
#include <cstdint>
#include <string>

int64_t UtcNow();                        // ms since 1970-01-01T00:00:00Z
std::string UtcText(int64_t ms);         // "2026-12-31T17:22:13.123Z"
std::string UtcCompactText(int64_t ms);  // "20261231T172213Z"
std::string UtcNowText();
