#pragma once
// Whole-file reads of input that a user names on a command line or in a
// build: only a regular file is read, and only up to a size limit, so a
// folder, a device such as /dev/zero or a FIFO gets a clear error instead of
// an exception or a read without end.
#include <cstddef>
#include <string>

class CInputFile {
public:
    // 64 MiB: far above any firmware file of the instrument (its whole flash
    // as S-records is about 1.3 MiB).
    static constexpr size_t kDefaultLimit = size_t{64} << 20;  // bytes

    // The file's bytes; false with "<path>: <reason>" in `error`.
    static bool Read(const std::string& path, std::string& bytes, std::string& error,
                     size_t maxBytes = kDefaultLimit);
};
