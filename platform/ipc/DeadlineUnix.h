#pragma once
// The absolute CLOCK_MONOTONIC time that a blocking wait of `ms` clock
// milliseconds ends at (futex and pthread waits take no relative limit).
#include <ctime>
#include <cstdint>

#include "platform/Clock.h"

inline struct timespec MonotonicDeadline(uint32_t ms)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long ns = Clock().RealDuration(ms).count();
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec += static_cast<long>(ns % 1000000000);
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    return deadline;
}
