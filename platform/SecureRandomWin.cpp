/*
 * Asks the system's preferred generator for all bytes at once: the result is size or 0, nothing
 * between.
 */
#include "platform/SecureRandom.h"

#include "platform/WinApi.h"

#include <bcrypt.h>

size_t FillSecureRandom(void* buffer, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    NTSTATUS s = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                 BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return s >= 0 ? size : 0;
}
