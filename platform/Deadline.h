#pragma once
// Limits and due times on the clock's wrapping 32-bit ticks, reckoned one way
// everywhere. Signed differences: a tick taken just after `now` (a wait in
// progress on another thread) counts as not yet due instead of 49 days late.
#include <cstdint>

// At least `ms` have passed from `since` to `now`.
constexpr bool TicksElapsed(uint32_t now, uint32_t since, uint32_t ms)
{
    return static_cast<int32_t>(now - since) >= static_cast<int32_t>(ms);
}

// More than `ms` have passed: a time limit that must be exceeded, not met.
constexpr bool TicksExceeded(uint32_t now, uint32_t since, uint32_t ms)
{
    return static_cast<int32_t>(now - since) > static_cast<int32_t>(ms);
}

// The tick `due` has come.
constexpr bool TickReached(uint32_t now, uint32_t due) { return TicksElapsed(now, due, 0); }
