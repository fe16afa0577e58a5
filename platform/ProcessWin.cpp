/*
 * Supplies the program's path, its object names and its runtime folder from Win32 calls and the
 * environment. The user id is not part of an object name here; the "Local\" prefix keeps names
 * apart by session instead.
 */
#include "platform/Process.h"

#include "platform/WinApi.h"

#include <cstdlib>
#include <vector>

std::string ExecutablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::string();
        // A result as long as the buffer means the path was cut off, so the buffer doubles, from
        // 260 to 520 and on, until one fits.
        if (n < buffer.size())
            return Narrow(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExecutableDir()
{
    std::string p = ExecutablePath();
    size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

unsigned ProcessId() { return static_cast<unsigned>(GetCurrentProcessId()); }

std::string UserObjectName(const std::string& name)
{
    // The session's own namespace; the user-only security descriptor keeps
    // other users of the session out.
    const char* ns = std::getenv("VORLANE_IPC_NAMESPACE");
    std::string raw = (ns && *ns) ? std::string(ns) + "." + name : name;
    std::string out = "Local\\";
    // A backslash would end the namespace prefix or start another, so it is replaced: "a\b"
    // becomes "Local\a_b".
    for (char c : raw)
        out += c == '\\' ? '_' : c;
    return out;
}

std::string UserRuntimeDir()
{
    const char* local = std::getenv("LOCALAPPDATA");
    if (!local || !*local)
        return std::string();
    std::string dir = std::string(local) + "\\Tarvell";
    // The parent comes first because CreateDirectoryW makes only the last level. It fails on a
    // folder that exists already, which is the usual case after the first run.
    CreateDirectoryW(Widen(dir).c_str(), nullptr);
    dir += "\\vorlane";
    CreateDirectoryW(Widen(dir).c_str(), nullptr);
    return dir;
}
