/*
 * Keeps an INI document as parallel vectors of section names and sections, and converts it to and
 * from text. ReadFile splits the file into lines for ParseLine, which stores through SetValue, so
 * a repeated name takes the later value. Numbers are held as text: the numeric setters format them
 * with FormatNumber, and the numeric getters parse what GetValue returns. Operations call one
 * another while holding the document's lock, so that lock must let the same thread enter again.
 */
#include "foundation/IniFile.h"

#include "platform/FileSystem.h"
#include "platform/NumericLocale.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

std::string FormatNumber(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string FormatNumber(const char* format, ...)
{
    // Lives until the function returns, so it covers the vsnprintf call.
    CNumericLocale c;
    char buffer[512];  // "%f" of the largest double needs about 320
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    // vsnprintf returns the length it wanted to write, so a result of 512 or more is cut to the
    // 511 characters that fit.
    return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

CIniFile::CIniFile(const std::string& path) : m_strPath(path) {}

void CIniFile::SetPath(const std::string& path)
{
    CSingleLock lock(*this);
    m_strPath = path;
}

std::string CIniFile::GetPath()
{
    CSingleLock lock(*this);
    return m_strPath;
}

// The caller keeps section between calls: a header line replaces it, and the values that follow
// are filed under it. Values before the first header go to the section with the empty name. A
// header alone adds no section, since only SetValue creates one.
void CIniFile::ParseLine(std::string line, std::string& section)
{
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first]))
        ++first;
    size_t last = line.size();
    while (last > first && IsBlank(line[last - 1]))
        --last;
    while (last > first && line[last - 1] == ';')
        --last;
    line = line.substr(first, last - first);
    if (line.empty())
        return;

    if (line.front() == '[' && line.back() == ']') {
        // Strips every bracket at both ends, so "[[x]]" gives "x". For "[]" b is 1 and e is 0,
        // which the test e < b turns into the empty name.
        size_t b = line.find_first_not_of('[');
        size_t e = line.find_last_not_of(']');
        section = (b == std::string::npos || e == std::string::npos || e < b)
                      ? std::string()
                      : line.substr(b, e - b + 1);
        return;
    }

    // The first equals sign splits the line and blanks around it stay: "a = b=c" gives the name "a
    // " and the value " b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        SetValue(section, std::string(), line.substr(1), true);
    else
        SetValue(section, line.substr(0, eq), line.substr(eq + 1), true);
}

bool CIniFile::ReadFile()
{
    CSingleLock lock(*this);
    // This return leaves the error text as it was; only the failure below sets it.
    if (PathMissing(m_strPath))
        return false;

    // The whole file is read before anything is merged, so a file that
    // fails half-way leaves the document as it was.
    std::string text;
    bool ok = false;
    if (FILE* f = std::fopen(m_strPath.c_str(), "rb")) {
        ok = IsRegularFile(f);
        char buffer[4096];
        size_t n;
        while (ok && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
        // apart.
        if (std::ferror(f))
            ok = false;
        std::fclose(f);
    }
    if (!ok) {
        m_strError = "Unable to open ini file.";
        return false;
    }

    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; start then passes text.size()
        // and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        size_t len = end - start;
        if (len && text[start + len - 1] == '\r')
            --len;  // text mode: CR LF is a line end
        ParseLine(text.substr(start, len), section);
        start = end + 1;
    }
    return true;
}

// Sections without values are skipped, so one emptied by DeleteValue is absent when the file is
// read back into a fresh document.
bool CIniFile::WriteFile()
{
    CSingleLock lock(*this);
    FILE* f = std::fopen(m_strPath.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    bool written = false;
    // After the first failed write this does nothing more, so ok stays false and control still
    // reaches fclose.
    auto put = [&](const std::string& s) {
        if (ok && !s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size())
            ok = false;
    };
    for (size_t k = 0; k < m_arrKeys.size(); ++k) {
        const CKey& key = m_arrKeys[k];
        if (key.m_arrNames.empty())
            continue;
        put("[" + m_arrNames[k] + "]\r\n");
        for (size_t v = 0; v < key.m_arrNames.size(); ++v)
            put(key.m_arrNames[v] + "=" + key.m_arrValues[v] + "\r\n");
        put("\r\n");
        written = true;
    }
    // Buffered data may reach the disk only at this point, so a failed close counts as a failed
    // write.
    if (std::fclose(f) != 0)
        ok = false;
    return ok && written;
}

void CIniFile::Reset()
{
    CSingleLock lock(*this);
    m_arrKeys.clear();
    m_arrNames.clear();
}

int CIniFile::GetNumKeys()
{
    CSingleLock lock(*this);
    return static_cast<int>(m_arrKeys.size());
}

void CIniFile::GetKeyNames(std::vector<std::string>& names)
{
    CSingleLock lock(*this);
    names = m_arrNames;
}

int CIniFile::GetNumValues(const std::string& key)
{
    CSingleLock lock(*this);
    int k = FindKey(key);
    return k < 0 ? -1 : static_cast<int>(m_arrKeys[k].m_arrNames.size());
}

void CIniFile::GetValueNames(const std::string& key, std::vector<std::string>& names)
{
    CSingleLock lock(*this);
    // Cleared first, so an unknown section gives an empty list and not the caller's old contents.
    names.clear();
    int k = FindKey(key);
    if (k >= 0)
        names = m_arrKeys[k].m_arrNames;
}

std::string CIniFile::GetValue(const std::string& key, const std::string& name)
{
    return GetValue(key, name, std::string());
}

std::string CIniFile::GetValue(const std::string& key, const std::string& name,
                               const std::string& defValue)
{
    CSingleLock lock(*this);
    int k = FindKey(key);
    if (k < 0) {
        m_strError = "Unable to locate specified key.";
        return defValue;
    }
    int v = FindValue(m_arrKeys[k], name);
    if (v < 0) {
        m_strError = "Unable to locate specified value.";
        return defValue;
    }
    return m_arrKeys[k].m_arrValues[v];
}

int CIniFile::GetValueI(const std::string& key, const std::string& name)
{
    return GetValueI(key, name, 0);
}

int CIniFile::GetValueI(const std::string& key, const std::string& name, int defValue)
{
    CSingleLock lock(*this);
    // The default travels as text, so a missing value and a stored one take the same path below. A
    // failed look-up still sets the error text.
    std::string text = GetValue(key, name, FormatNumber("%d", defValue));
    CNumericLocale c;
    // Parsing stops at the first character that does not fit: "12abc" gives 12. Stored text with
    // no leading number gives 0, not defValue.
    long n = std::strtol(text.c_str(), nullptr, 10);
    // Where long is wider than int, the result is clamped instead of wrapped: with a 32-bit int,
    // 3000000000 gives 2147483647.
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

double CIniFile::GetValueF(const std::string& key, const std::string& name)
{
    return GetValueF(key, name, 0.0);
}

double CIniFile::GetValueF(const std::string& key, const std::string& name, double defValue)
{
    CSingleLock lock(*this);
    // "%f" keeps six decimals, so a default of 0.1234567 comes back as 0.123457.
    std::string text = GetValue(key, name, FormatNumber("%f", defValue));
    CNumericLocale c;
    return std::strtod(text.c_str(), nullptr);
}

// The numeric overloads and ParseLine all end here. With create false only an existing value is
// changed, and neither a section nor a name is added.
bool CIniFile::SetValue(const std::string& key, const std::string& name,
                        const std::string& value, bool create)
{
    CSingleLock lock(*this);
    int k = FindKey(key);
    if (k < 0) {
        if (!create)
            return false;
        // Both vectors grow together, so index k means the same section in each.
        m_arrNames.push_back(key);
        m_arrKeys.emplace_back();
        k = static_cast<int>(m_arrKeys.size()) - 1;
    }
    // Taken only after the section is added, because growing m_arrKeys may move its elements and
    // leave an earlier reference dangling.
    CKey& entry = m_arrKeys[k];
    int v = FindValue(entry, name);
    if (v < 0) {
        if (!create)
            return false;
        entry.m_arrNames.push_back(name);
        entry.m_arrValues.emplace_back();
        v = static_cast<int>(entry.m_arrNames.size()) - 1;
    }
    entry.m_arrValues[v] = value;
    return true;
}

bool CIniFile::SetValue(const std::string& key, const std::string& name, int value, bool create)
{
    CSingleLock lock(*this);
    return SetValue(key, name, FormatNumber("%d", value), create);
}

bool CIniFile::SetValue(const std::string& key, const std::string& name, double value,
                        bool create)
{
    CSingleLock lock(*this);
    // "%e" keeps seven significant digits: 1234.56789 is stored as 1.234568e+03.
    return SetValue(key, name, FormatNumber("%e", value), create);
}

bool CIniFile::DeleteValue(const std::string& key, const std::string& name)
{
    CSingleLock lock(*this);
    int k = FindKey(key);
    if (k < 0)
        return false;
    CKey& entry = m_arrKeys[k];
    int v = FindValue(entry, name);
    if (v < 0)
        return false;
    // The same index leaves both vectors, which keeps names and values paired and the rest in
    // order. The section itself stays, even when empty, until DeleteKey or Reset.
    entry.m_arrNames.erase(entry.m_arrNames.begin() + v);
    entry.m_arrValues.erase(entry.m_arrValues.begin() + v);
    return true;
}

bool CIniFile::DeleteKey(const std::string& key)
{
    CSingleLock lock(*this);
    int k = FindKey(key);
    if (k < 0)
        return false;
    m_arrKeys.erase(m_arrKeys.begin() + k);
    m_arrNames.erase(m_arrNames.begin() + k);
    return true;
}

std::string CIniFile::GetLastError()
{
    CSingleLock lock(*this);
    return m_strError;
}

void CIniFile::LoadSettings(const std::string&) {}

void CIniFile::SaveSettings(const std::string&) {}

// Callers hold the lock. SetValue adds a section only when this search fails, so names stay
// unique.
int CIniFile::FindKey(const std::string& key) const
{
    for (size_t k = 0; k < m_arrNames.size(); ++k)
        if (m_arrNames[k] == key)
            return static_cast<int>(k);
    return -1;
}

int CIniFile::FindValue(const CKey& key, const std::string& name)
{
    for (size_t v = 0; v < key.m_arrNames.size(); ++v)
        if (key.m_arrNames[v] == name)
            return static_cast<int>(v);
    return -1;
}
