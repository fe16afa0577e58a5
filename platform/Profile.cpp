#include "platform/Profile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

// Values are read from the store's text (a settings file's line, a registry
// value as text) the same way on both systems.
int CProfile::GetInt(const char* section, const char* key, int def)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    if (!Lookup(section, key, text) || text.empty())
        return def;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return def;
    return static_cast<int>(v);
}

std::string CProfile::GetString(const char* section, const char* key, const std::string& def)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    return Lookup(section, key, text) ? text : def;
}

// The program's one profile; its store (a settings file, the registry) is
// the system's file beside this one.
namespace {
std::mutex g_profileMutex;
std::unique_ptr<CProfile> g_pProfile;
}  // namespace

void SetProfileApplication(const std::string& company, const std::string& app)
{
    std::lock_guard<std::mutex> lock(g_profileMutex);
    g_pProfile = std::make_unique<CProfile>(company, app);
}

CProfile& Profile()
{
    std::lock_guard<std::mutex> lock(g_profileMutex);
    if (!g_pProfile)
        g_pProfile = std::make_unique<CProfile>("Tarvell", "Vorlane");
    return *g_pProfile;
}
