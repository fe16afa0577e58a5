/*
 * Copies the system's local time, whose fields already have CLocalTime's ranges.
 */
#include "platform/Clock.h"

#include "platform/WinApi.h"

CLocalTime GetLocalTime()
{
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return CLocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}
