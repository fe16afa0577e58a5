#pragma once
// The per-user profile in place of HKCU\Software\<Company>\<App>: an INI
// file $XDG_CONFIG_HOME/<Company>/<App>.conf (default ~/.config), written
// atomically (temporary file, then rename), mode 0600, in a folder made
// 0700. A missing, unreadable or garbled file reads as defaults; it is never
// the reason a program stops. A folder that belongs to another user or that
// others may write to is not used at all: defaults, nothing stored.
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

    // Why the file's folder is not used (for a message); empty when it is
    // private to us or does not exist yet.
    std::string FolderProblem() const;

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
