#pragma once
// Bytes from the system's cryptographic random source.
#include <cstddef>

// Fills up to `size` bytes; returns how many it could (fewer only when the
// system has no source to give).
size_t FillSecureRandom(void* buffer, size_t size);
