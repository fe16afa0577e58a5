/*
 * Reads the system clock as UTC milliseconds and turns such values into ISO 8601 text, in a long
 * and a compact form. Both forms go through Civil, which splits the value by integer arithmetic
 * alone, so the local time zone plays no part.
 */
#include "foundation/UtcTime.h"

#include <chrono>

#include "platform/Format.h"

namespace {

struct SCivil {
    int year;
    unsigned month, day, hour, minute, second, millisecond;
};

// Days since the epoch to a proleptic Gregorian date (H. Hinnant's
// days_from_civil, inverted), so no system call differs between systems.
SCivil Civil(int64_t ms)
{
    // Rounds down for times before 1970 too: -1 ms gives day -1 and rest 86399999, which is
    // 23:59:59.999 on 1969-12-31.
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rest = ms - days * 86400000;
    // Moves day 0 to 0000-03-01. Years counted from March have the leap day at their end, so month
    // lengths follow one formula.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    SCivil c;
    c.day = doy - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    c.hour = static_cast<unsigned>(rest / 3600000);
    c.minute = static_cast<unsigned>(rest / 60000 % 60);
    c.second = static_cast<unsigned>(rest / 1000 % 60);
    c.millisecond = static_cast<unsigned>(rest % 1000);
    return c;
}

}  // namespace

int64_t UtcNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string UtcText(int64_t ms)
{
    SCivil c = Civil(ms);
    return Format("%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", c.year, c.month, c.day, c.hour, c.minute, c.second,
                  c.millisecond);
}

std::string UtcCompactText(int64_t ms)
{
    SCivil c = Civil(ms);
    return Format("%04d%02u%02uT%02u%02u%02uZ", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string UtcNowText() { return UtcText(UtcNow()); }
