/*
 * The description reads "link -> device", or just the device without a link.
 */
#include "simulator/app/PtyEngine.h"

std::string CPtyEngine::LineDescription() const
{
    std::string link = m_service.LinkPath();
    return link.empty() ? m_service.SlavePath() : link + " -> " + m_service.SlavePath();
}
