/*
 * Keeps settings in the registry under the current user, one value per key. Lookup and the two
 * write methods turn between UTF-8 text or int and the registry's forms, while ReadValue and
 * WriteValue open the subkey, do one transfer and close it again. No handle is kept between calls,
 * and a failed open or query reads as no value.
 */
#include "platform/Profile.h"

#include "platform/WinApi.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

// The profile is the registry key HKCU\Software\<Company>\<App>; each
// section a subkey, integers 32-bit values (REG_DWORD), texts REG_SZ.
// Path() names the key below HKEY_CURRENT_USER.

namespace {

// On success exactly one of text and number is filled, and type tells which; other value types
// count as missing.
bool ReadValue(const std::string& key, const char* section, const char* name, DWORD& type, std::wstring& text,
               DWORD& number)
{
    HKEY h;
    std::wstring path = Widen(key + "\\" + section);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return false;
    std::wstring wname = Widen(name);
    DWORD size = 0;
    bool ok = RegQueryValueExW(h, wname.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (ok && type == REG_DWORD && size == sizeof(DWORD)) {
        ok = RegQueryValueExW(h, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) ==
             ERROR_SUCCESS;
    } else if (ok && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // Stored text may lack its final NUL or have several, so there is one spare character and
        // the trailing NULs are stripped: "ab" with its NUL is 6 bytes, the buffer holds 4
        // characters, 3 come back and 2 remain.
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        ok = RegQueryValueExW(h, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
             ERROR_SUCCESS;
        buffer.resize(bytes / sizeof(wchar_t));
        while (!buffer.empty() && buffer.back() == L'\0')
            buffer.pop_back();
        text = buffer;
    } else {
        ok = false;
    }
    RegCloseKey(h);
    return ok;
}

bool WriteValue(const std::string& key, const char* section, const char* name, DWORD type, const BYTE* data,
                DWORD size)
{
    HKEY h;
    std::wstring path = Widen(key + "\\" + section);
    // Opens the subkey or creates it with its missing parents, so a first write needs no
    // preparation.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExW(h, Widen(name).c_str(), 0, type, data, size) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

}  // namespace

std::string CProfile::ConfigHome() { return "HKEY_CURRENT_USER\\Software"; }

CProfile::CProfile(const std::string& company, const std::string& app) : m_strPath("Software\\" + company + "\\" + app)
{
}

CProfile::CProfile(const std::string& path) : m_strPath(path) {}

bool CProfile::Lookup(const char* section, const char* key, std::string& value)
{
    DWORD type = 0, number = 0;
    std::wstring text;
    if (!ReadValue(m_strPath, section, key, type, text, number))
        return false;
    // The signed cast undoes the one in WriteInt: -1 is stored as 0xFFFFFFFF and reads as "-1",
    // not "4294967295".
    value = type == REG_DWORD ? std::to_string(static_cast<int32_t>(number)) : Narrow(text);
    return true;
}

bool CProfile::WriteInt(const char* section, const char* key, int value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DWORD v = static_cast<DWORD>(static_cast<uint32_t>(value));
    return WriteValue(m_strPath, section, key, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

bool CProfile::WriteString(const char* section, const char* key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::wstring w = Widen(value);
    // The size of REG_SZ data is in bytes and includes the NUL: "ab" is (2 + 1) * 2 = 6.
    return WriteValue(m_strPath, section, key, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                      static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

// The registry key is the user's own hive: nobody else's to write.
std::string CProfile::FolderProblem() const { return std::string(); }
