#include "simulator/SimAutoPowerCycle.h"

#include "platform/Deadline.h"

void CSimAutoPowerCycle::Speed(long baud, uint32_t now)
{
    if (baud < 0 || baud == m_nLastSpeed)
        return;
    m_bArmed = baud == 115200;
    m_dwLastActivity = now;
    m_nLastSpeed = baud;
}

bool CSimAutoPowerCycle::Due(uint32_t now)
{
    if (!m_bArmed || !TicksElapsed(now, m_dwLastActivity, m_dwQuietMs))
        return false;
    m_bArmed = false;
    return true;
}
