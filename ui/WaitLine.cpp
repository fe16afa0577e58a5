/*
 * Turns the milliseconds left into the text of the wait line.
 */
#include "ui/WaitLine.h"

// 1001 ms gives 2000 / 1000 = 2; 64 bits keep the added 999 from wrapping.
unsigned WaitLineSeconds(uint32_t leftMs) { return static_cast<unsigned>((uint64_t{leftMs} + 999) / 1000); }

std::string WaitLineText(uint32_t leftMs, bool cancelNoticed)
{
    std::string line = "Waiting: " + std::to_string(WaitLineSeconds(leftMs)) + " s left";
    if (cancelNoticed)
        line += "  \xE2\x80\x94  Cancel noticed: asked when the wait ends";
    return line;
}
