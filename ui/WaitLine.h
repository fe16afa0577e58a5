#pragma once
// The line a sheet shows under its header band while a page waits with the
// event loop kept alive (the master's boot wait): seconds left, and once a
// Cancel was pressed meanwhile, that it will be asked when the wait ends.
// Every backend shows these words.
#include <cstdint>
#include <string>

// Whole seconds left, rounded up: a wait never reads 0 s while it runs.
unsigned WaitLineSeconds(uint32_t leftMs);
// "Waiting: 12 s left", with "  —  Cancel noticed: asked when the wait ends".
std::string WaitLineText(uint32_t leftMs, bool cancelNoticed);
