/*
 * Claims a randomly named folder by creating it, and deletes it with its contents at destruction.
 */
#include "TestTempDir.h"

#include <filesystem>
#include <random>
#include <stdexcept>

CTestTempDir::CTestTempDir(const std::string& prefix)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path dir = base / (prefix + "-" + std::to_string(pick() % 1000000000ULL));
        std::error_code ec;
        if (fs::create_directory(dir, ec)) {  // false: taken already, try another name
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
            m_strPath = dir.generic_string();
            return;
        }
    }
    // Reached after 100 failed creations, whether names were taken or the base is not writable.
    throw std::runtime_error("no temporary folder could be made under " + base.string());
}

CTestTempDir::~CTestTempDir()
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_strPath, ec);
}
