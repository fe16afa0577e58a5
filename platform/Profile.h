#pragma once
// The per-user profile in place of HKCU\Software\<Company>\<App>: an INI
// file $XDG_CONFIG_HOME/<Company>/<App>.conf (default ~/.config), written
// atomically (temporary file, then rename), mode 0600. A missing, unreadable
// or garbled file reads as defaults; it is never the reason a program stops.
#include <mutex>
#include <string>

class CProfile {
public:
    CProfile(const std::string& company, const std::string& app);  // path from XDG
    explicit CProfile(const std::string& path);                     // explicit file
    const std::string& Path() const { return m_strPath; }

    int GetInt(const char* section, const char* key, int def);
    bool WriteInt(const char* section, const char* key, int value);
    std::string GetString(const char* section, const char* key, const std::string& def);
    bool WriteString(const char* section, const char* key, const std::string& value);

    static std::string ConfigHome();  // $XDG_CONFIG_HOME or ~/.config

private:
    bool Lookup(const char* section, const char* key, std::string& value);
    std::mutex m_mutex;
    std::string m_strPath;
};

// The running program's profile, as SetRegistryKey and the application name
// choose it. Until set, the company is "Tarvell" and the app "Vorlane".
void SetProfileApplication(const std::string& company, const std::string& app);
CProfile& Profile();
