/*
 * Counts the entries of /proc/self/task, where Linux lists one per thread.
 */
#include "ProcessThreads.h"

#include <filesystem>

size_t ThreadsInThisProcess()
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}
