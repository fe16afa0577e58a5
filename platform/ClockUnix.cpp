/*
 * Reads the wall clock directly, not through Clock(), so neither the speed-up nor a manual clock
 * affects it.
 */
#include "platform/Clock.h"

#include <ctime>
#include <sys/time.h>

CLocalTime GetLocalTime()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm t;
    localtime_r(&tv.tv_sec, &t);
    // struct tm counts years from 1900 and months from 0.
    return CLocalTime{static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                      static_cast<unsigned>(t.tm_mday),        static_cast<unsigned>(t.tm_hour),
                      static_cast<unsigned>(t.tm_min),         static_cast<unsigned>(t.tm_sec),
                      static_cast<unsigned>(tv.tv_usec / 1000)};
}
