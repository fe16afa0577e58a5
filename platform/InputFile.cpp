/*
 * Loads a whole file into a string after checking its type and size, then checks the size again
 * while reading. Each failure fills the error text and leaves the byte string empty, so a caller
 * never sees part of a file.
 */
#include "platform/InputFile.h"

#include "platform/Format.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

bool CInputFile::Read(const std::string& path, std::string& bytes, std::string& error, size_t maxBytes)
{
    bytes.clear();
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec) {
        error = Format("%s: cannot open: %s", path.c_str(), ec.message().c_str());
        return false;
    }
    // The type is settled before the open, because opening a FIFO for reading would wait for a
    // writer.
    if (status.type() != std::filesystem::file_type::regular) {
        error = Format("%s: not a regular file", path.c_str());
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // If the size cannot be had, reading goes on and the limit in the loop decides.
    if (!ec && size > maxBytes) {
        error = Format("%s: larger than %zu bytes", path.c_str(), maxBytes);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = Format("%s: cannot open: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // Bounded even when the file grows or was replaced after the look above.
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        const size_t got = static_cast<size_t>(in.gcount());
        // Checked before the append, so the string never passes the limit. A file of exactly
        // maxBytes is accepted.
        if (bytes.size() + got > maxBytes) {
            bytes.clear();
            error = Format("%s: larger than %zu bytes", path.c_str(), maxBytes);
            return false;
        }
        bytes.append(buffer, got);
    }
    // The short last read sets the end and fail bits, which is the normal way out of the loop.
    // Only the bad bit marks a read error.
    if (in.bad()) {
        bytes.clear();
        error = Format("%s: read error", path.c_str());
        return false;
    }
    return true;
}
