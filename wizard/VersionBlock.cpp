/*
 * Keeps two strings in globals that Set replaces together and Query returns by exact,
 * case-sensitive path; before the first Set both are empty.
 */
#include "wizard/VersionBlock.h"

namespace {
std::string g_strProductVersion;
std::string g_strSpecialBuild;
}  // namespace

void CVersionBlock::Set(const std::string& productVersion, const std::string& specialBuild)
{
    g_strProductVersion = productVersion;
    g_strSpecialBuild = specialBuild;
}

std::string CVersionBlock::Query(const std::string& valuePath)
{
    if (valuePath == ProductVersionPath())
        return g_strProductVersion;
    if (valuePath == SpecialBuildPath())
        return g_strSpecialBuild;
    return std::string();
}
