#include "platform/Profile.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Creates the folder and its missing parents from the top down: "/a/b" gives "/a", then "/a/b".
// Starting at 1 skips the root slash. Folders already there keep their mode.
void MakeDirs(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            std::string part = dir.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return;
        }
    }
}


// The file's lines; false when it exists but cannot be read (another
// user's file, a folder in its place): a write must not replace it then.
bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
    lines.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;  // no file yet: no lines
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        // A failed read reports false rather than part of the file, since a write based on that
        // part would drop the rest.
        if (n < 0) {
            close(fd);
            return false;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// For lookups, where a file that cannot be read counts as an empty one. A write needs the other
// form, which tells the two apart.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    ReadLines(path, lines);
    return lines;
}

bool IsSection(const std::string& t, std::string& name)
{
    // The size test comes first because WriteString passes blank lines too, and front() needs a
    // character. "[ A ]" gives the name "A".
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        name = Trim(t.substr(1, t.size() - 2));
        return true;
    }
    return false;
}

}  // namespace

std::string CProfile::ConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A value that is not an absolute path is ignored, as the XDG base directory rules ask, and
    // HOME decides.
    if (xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config";
}

CProfile::CProfile(const std::string& company, const std::string& app)
    : m_strPath(ConfigHome() + "/" + company + "/" + app + ".conf")
{
}

CProfile::CProfile(const std::string& path) : m_strPath(path) {}

std::string CProfile::FolderProblem() const
{
    const size_t slash = m_strPath.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string folder = slash == 0 ? std::string("/") : m_strPath.substr(0, slash);
    // A folder still to be made is judged by the folders above it.
    return PathMissing(folder) ? ParentFoldersProblem(folder) : PrivateFolderProblem(folder);
}

bool CProfile::Lookup(const char* section, const char* key, std::string& value)
{
    if (!FolderProblem().empty())
        return false;  // settings another user could have written are no settings of ours
    std::string current;
    for (const std::string& raw : ReadLines(m_strPath)) {
        std::string t = Trim(raw);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        std::string name;
        if (IsSection(t, name)) {
            current = name;
            continue;
        }
        // Only the first "=" splits, so "a=b=c" is key "a" with value "b=c". Spaces around the
        // value are lost on reading.
        size_t eq = t.find('=');
        if (eq == std::string::npos || current != section)
            continue;
        if (Trim(t.substr(0, eq)) == key) {
            value = Trim(t.substr(eq + 1));
            return true;
        }
    }
    return false;
}

bool CProfile::WriteInt(const char* section, const char* key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool CProfile::WriteString(const char* section, const char* key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    if (!ReadLines(m_strPath, lines))
        return false;  // settings we cannot see are not ours to overwrite
    std::string current;
    bool inSection = false, done = false;
    size_t sectionEnd = std::string::npos;  // index after the section's last line
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string t = Trim(lines[i]);
        std::string name;
        if (IsSection(t, name)) {
            current = name;
            inSection = current == section;
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!t.empty())
            sectionEnd = i + 1;
        size_t eq = t.find('=');
        if (eq != std::string::npos && t[0] != ';' && t[0] != '#' && Trim(t.substr(0, eq)) == key) {
            lines[i] = std::string(key) + "=" + value;
            done = true;
        }
    }
    if (!done) {
        std::string entry = std::string(key) + "=" + value;
        if (sectionEnd == std::string::npos) {
            if (!lines.empty() && !Trim(lines.back()).empty())
                lines.push_back("");
            lines.push_back(std::string("[") + section + "]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + static_cast<long>(sectionEnd), entry);
        }
    }

    // Nothing is made where another user could take it away.
    if (!FolderProblem().empty())
        return false;
    size_t slash = m_strPath.rfind('/');
    if (slash != std::string::npos)
        MakeDirs(m_strPath.substr(0, slash));
    if (!FolderProblem().empty())
        return false;
    std::string tmp = m_strPath + ".tmp." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), m_strPath.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

