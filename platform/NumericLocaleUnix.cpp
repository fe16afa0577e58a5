/*
 * Swaps the calling thread's locale with uselocale, so an object must be destroyed on the thread
 * that made it.
 */
#include "platform/NumericLocale.h"

#include <locale.h>

CNumericLocale::CNumericLocale()
{
    // Created once and shared by all later objects.
    static locale_t s_c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (s_c)
        m_pOld = uselocale(s_c);
}

CNumericLocale::~CNumericLocale()
{
    if (m_pOld)
        uselocale(static_cast<locale_t>(m_pOld));
}
