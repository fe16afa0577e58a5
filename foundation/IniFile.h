#pragma once
// An INI document in memory: ordered sections (called keys here), each an
// ordered list of named text values. Names are compared byte for byte.
// The document is its own lock; every operation holds it, and a caller may
// hold it around several operations to make them atomic.
#include "platform/CriticalSection.h"

#include <string>
#include <vector>

class CIniFile : public CCriticalSection {
public:
    CIniFile() = default;
    explicit CIniFile(const std::string& path);
    ~CIniFile() override = default;

    void SetPath(const std::string& path);
    std::string GetPath();

    // Merges the file at the path into the document; false when it does not
    // exist or cannot be read ("Unable to open ini file.").
    bool ReadFile();
    // Replaces the file with the document in CR LF lines; false when the
    // file cannot be written or no section holds a value.
    bool WriteFile();
    void Reset();  // the path and the error text stay

    int GetNumKeys();
    void GetKeyNames(std::vector<std::string>& names);
    int GetNumValues(const std::string& key);  // -1: no such section
    void GetValueNames(const std::string& key, std::vector<std::string>& names);

    std::string GetValue(const std::string& key, const std::string& name);
    std::string GetValue(const std::string& key, const std::string& name,
                         const std::string& defValue);
    int GetValueI(const std::string& key, const std::string& name);
    int GetValueI(const std::string& key, const std::string& name, int defValue);
    double GetValueF(const std::string& key, const std::string& name);
    double GetValueF(const std::string& key, const std::string& name, double defValue);

    bool SetValue(const std::string& key, const std::string& name, const std::string& value,
                  bool create = true);
    bool SetValue(const std::string& key, const std::string& name, int value, bool create = true);
    bool SetValue(const std::string& key, const std::string& name, double value,
                  bool create = true);

    bool DeleteValue(const std::string& key, const std::string& name);
    bool DeleteKey(const std::string& key);

    // Text of the last error; set by ReadFile and GetValue, never cleared.
    std::string GetLastError();

    virtual void LoadSettings(const std::string& text);
    virtual void SaveSettings(const std::string& text);

protected:
    struct CKey {
        std::vector<std::string> m_arrValues;
        std::vector<std::string> m_arrNames;  // parallel to m_arrValues
    };

    void ParseLine(std::string line, std::string& section);
    int FindKey(const std::string& key) const;                   // -1: none
    static int FindValue(const CKey& key, const std::string& name);  // -1: none

    std::string m_strPath;
    std::vector<CKey> m_arrKeys;
    std::vector<std::string> m_arrNames;  // section names, parallel to m_arrKeys
    std::string m_strError;
};
