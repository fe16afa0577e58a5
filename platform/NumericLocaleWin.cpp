/*
 * Sets the numeric locale of the calling thread to "C" and keeps the earlier name and threading
 * mode in a heap record until destruction.
 */
#include "platform/NumericLocale.h"

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string>

namespace {
struct CSaved {
    int mode;
    std::string numeric;
};
}  // namespace

CNumericLocale::CNumericLocale()
{
    // This thread alone switches to the C conventions, for the while.
    auto* saved = new CSaved{_configthreadlocale(_ENABLE_PER_THREAD_LOCALE), std::string()};
    if (const char* now = std::setlocale(LC_NUMERIC, nullptr))
        saved->numeric = now;
    std::setlocale(LC_NUMERIC, "C");
    m_pOld = saved;
}

CNumericLocale::~CNumericLocale()
{
    auto* saved = static_cast<CSaved*>(m_pOld);
    if (!saved)
        return;
    // The name goes back while the thread still has its own locale; after the mode is restored,
    // the call could change the whole process.
    if (!saved->numeric.empty())
        std::setlocale(LC_NUMERIC, saved->numeric.c_str());
    if (saved->mode != _ENABLE_PER_THREAD_LOCALE)
        _configthreadlocale(saved->mode);
    delete saved;
}
