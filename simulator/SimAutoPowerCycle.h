#pragma once
// The operator's power cycle, played by an instrument on its own: once the
// line was switched to 115200 baud (the wizard waits for the boot loader)
// and then rested, the instrument is switched off and on, once per switch.
#include <cstdint>

class CSimAutoPowerCycle {
public:
    explicit CSimAutoPowerCycle(uint32_t quietMs = 1000) : m_dwQuietMs(quietMs) {}

    // The line's speed as now set (baud), at clock ms `now`.
    void Speed(long baud, uint32_t now);
    // Bytes came in: the line is not resting.
    void Activity(uint32_t now) { m_dwLastActivity = now; }
    // True once when the power cycle is due (then disarmed).
    bool Due(uint32_t now);

private:
    uint32_t m_dwQuietMs;
    long m_nLastSpeed = 0;
    bool m_bArmed = false;          // went to 115200, waiting for the line to rest
    uint32_t m_dwLastActivity = 0;  // clock ms of the latest input or arming
};
