#include "platform/Profile.h"

#include <memory>
#include <mutex>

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
