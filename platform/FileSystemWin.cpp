/*
 * Answers questions about Windows paths and creates, replaces and removes files, turning narrow
 * paths into wide ones for the Win32 calls. The privacy functions work as a chain: MakePrivateDirs
 * creates folders closed to other users, PrivateFolderProblem judges one folder as it stands, and
 * ParentFoldersProblem then judges those above it. Both judges return an empty string when they
 * find nothing to object to, otherwise a sentence to show the user. WriteFileAtomically builds a
 * temporary file beside its target and hands it to ReplaceFileWith.
 */
#include "platform/FileSystem.h"

#include "platform/AccessListWin.h"
#include "platform/WinApi.h"

#include <cstdlib>
#include <cctype>
#include <memory>
#include <io.h>

namespace {

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

bool IsFolder(const std::string& path)
{
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool PathExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

// Not the opposite of PathExists: when the lookup fails for another reason, such as access denied,
// both return false, because the file may well be there.
bool PathMissing(const std::string& path)
{
    if (Attributes(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME;
}

// Judged on the open stream, so a later rename cannot change the answer. The disk test rules out
// pipes and consoles before the file information is asked for.
bool IsRegularFile(std::FILE* file)
{
    if (!file)
        return false;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info;
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExecutableFile(const std::string& path)
{
    DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Windows has no execute bit, so the name decides, in either case. The length must exceed 4:
    // "a.exe" passes, a bare ".exe" does not.
    return path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".exe") == 0;
}

bool IsCharacterDevice(const std::string& path)
{
    // Serial ports are named \\.\COMn; nothing on a drive is a device.
    return path.rfind("\\\\.\\", 0) == 0;
}

// True for a drive with a separator ("C:\x", "C:/x") or two leading separators. "C:x" and "\x"
// give false, as they still depend on the current folder or drive.
bool IsAbsolutePath(const std::string& path)
{
    // The cast matters: isalpha is undefined for the negative values a plain char can hold.
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

// Reports nothing itself; a caller looks at the folder afterwards, as LogFolderFor does. Folders
// that already exist keep the access list they have.
void MakePrivateDirs(const std::string& dir)
{
    // New folders get a protected list of their own (the user, the system,
    // the administrators), not what the drive's root hands down to everyone.
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Owns the memory that User.Sid points into, so it must outlive the conversion below.
    std::unique_ptr<BYTE[]> me = ProcessTokenUser();
    wchar_t* sid = nullptr;
    if (me && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(me.get())->User.Sid, &sid)) {
        // "P" stops entries from being inherited from the parent; "OICI" passes these three on to
        // files and folders made inside later.
        std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr);
        LocalFree(sid);
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    // CreateDirectoryW makes one level at a time, so parents come first. "C:\Tarvell\x" gives "C:"
    // at 2 (skipped), "C:\Tarvell" at 10, then the whole path. Starting at 1 keeps a leading
    // separator from yielding an empty part.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '\\' || dir[pos] == '/') {
            std::string part = dir.substr(0, pos);
            if (part.size() <= 3 && part.find(':') != std::string::npos)
                continue;  // "C:" or "C:\"
            CreateDirectoryW(Widen(part).c_str(), sd ? &sa : nullptr);
        }
    }
    if (sd)
        LocalFree(sd);
}

std::string PrivateFolderProblem(const std::string& dir)
{
    DWORD a = Attributes(dir);
    if (a == INVALID_FILE_ATTRIBUTES)
        return dir + ": " + Win32ErrorText(GetLastError());
    // Must come before the folder test: a junction carries the directory attribute too and would
    // pass as an ordinary folder.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        return dir + " is a link";
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return dir + " is not a folder";
    // READ_CONTROL is the right to read the owner and access list; without
    // FILE_FLAG_BACKUP_SEMANTICS CreateFileW does not open a folder at all.
    HANDLE h = CreateFileW(Widen(dir).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, kWin32OpenExisting, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return dir + ": " + Win32ErrorText(GetLastError());
    AccessVerdict verdict = JudgeAccess(h, kFolderChange);
    CloseHandle(h);
    if (verdict == ACCESS_NOT_OURS)
        return dir + " belongs to another user";
    if (verdict == ACCESS_SHARED)
        return dir + " may be written by other users";
    return ParentFoldersProblem(dir);
}

// Walks from the top down and stops at the first folder with a problem. The last component, `dir`
// itself, is left out: for "C:\a\b\c" it judges "C:\a" and "C:\a\b".
std::string ParentFoldersProblem(const std::string& dir)
{
    // Rights over a folder above ours that would let someone take ours away
    // or put another in its place; adding entries of their own is harmless
    // (everyone may, on a drive's root).
    constexpr DWORD kTakeAway = FILE_DELETE_CHILD | DELETE | GENERIC_ALL | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER;
    // The drive's root ("C:\") or a share's ("\\server\share\") is where the walk starts.
    size_t from = 0;
    if (dir.size() >= 2 && dir[1] == ':')
        from = 3;
    else if (dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/')) {
        // For "\\srv\share\x" the separators found are at 5 and 11, so the walk starts at 12. With
        // no separator after the share name it starts at the end of the text and finds nothing to
        // judge.
        size_t server = dir.find_first_of("\\/", 2);
        size_t share = server == std::string::npos ? server : dir.find_first_of("\\/", server + 1);
        from = share == std::string::npos ? dir.size() : share + 1;
    }
    // Trailing separators are passed over first, so "C:\a\b\" ends the walk where "C:\a\b" does,
    // at the separator before "b". For a bare "C:\" there is no such separator, `end` is npos and
    // the loop does not run.
    const size_t last = dir.find_last_not_of("\\/");
    const size_t end = last == std::string::npos ? 0 : dir.find_last_of("\\/", last);
    for (size_t pos = dir.find_first_of("\\/", from); pos != std::string::npos && end != std::string::npos && pos <= end;
         pos = dir.find_first_of("\\/", pos + 1)) {
        // In "C:\a\\b" the second separator would only name "C:\a" again. Testing for 0 first
        // keeps dir[pos - 1] inside the text.
        if (pos == 0 || dir[pos - 1] == '\\' || dir[pos - 1] == '/')
            continue;
        const std::string folder = dir.substr(0, pos);
        DWORD a = Attributes(folder);
        if (a == INVALID_FILE_ATTRIBUTES) {
            // Saved at once, since later calls may overwrite the thread's last error. As the walk
            // goes downwards, a missing folder means nothing beneath it exists either, so there is
            // nothing more to judge.
            DWORD e = GetLastError();
            if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
                return std::string();
            return folder + ": " + Win32ErrorText(e);
        }
        if (a & FILE_ATTRIBUTE_REPARSE_POINT)
            return folder + " is a link";
        if (!(a & FILE_ATTRIBUTE_DIRECTORY))
            return std::string();  // nothing can be made below: whatever uses it fails with its own reason
        HANDLE h = CreateFileW(Widen(folder).c_str(), READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, kWin32OpenExisting,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return folder + ": " + Win32ErrorText(GetLastError());
        AccessVerdict verdict = JudgeAccess(h, kTakeAway, true);
        CloseHandle(h);
        if (verdict == ACCESS_NOT_OURS)
            return folder + " belongs to another user";
        if (verdict == ACCESS_SHARED)
            return folder + " may be written by other users";
    }
    return std::string();
}

std::string UserHomeDir()
{
    const char* home = std::getenv("USERPROFILE");
    return home && *home ? home : "C:\\";
}

std::string ProgramFileName(const std::string& program) { return program + ".exe"; }

std::string LogFolderFor(const std::string& application)
{
    // Where the operators of this instrument have always found it; where
    // that folder cannot be made (no right to the drive's root), under the
    // user's local application data.
    const std::string fixed = "C:\\Tarvell\\" + application;
    MakePrivateDirs(fixed);
    if (IsFolder(fixed)) {
        // An existing folder may still refuse this user, so only creating a file in it settles the
        // choice. The probe is deleted when its handle closes.
        std::string probe = fixed + "\\.write-test";
        HANDLE h = CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return fixed;
        }
    }
    // The fallback is only named here, not created. An empty variable counts as unset.
    const char* local = std::getenv("LOCALAPPDATA");
    std::string base = local && *local ? std::string(local) : UserHomeDir() + "\\AppData\\Local";
    return base + "\\Tarvell\\" + application;
}

namespace {

// Asking for no access rights is enough to read the identity, even of a file this user may not
// read. Links are followed, so a link and its target come out the same; the backup flag admits
// folders.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           kWin32OpenExisting, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

// Volume serial number and both halves of the file index must agree, so different spellings and
// hard links of one file match. If either path cannot be opened the answer is false, even for two
// equal strings.
bool SameFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return FileIdentity(a, ia) && FileIdentity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Works within one volume only, as copying is not allowed for in the flags; `from` must therefore
// be on the same drive as `to`.
bool ReplaceFileWith(const std::string& from, const std::string& to)
{
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

size_t LastPathSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string ResolvedPath(const std::string& path) { return path; }

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// Until the final rename `path` keeps its old content, so a failure at any step leaves it as it
// was. `error` is set only when the result is false.
bool WriteFileAtomically(const std::string& path, const std::string& data, std::string& error)
{
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // In the target's own folder, so that the rename stays on one volume. Process 42 writing
    // "C:\a\x.txt" uses "C:\a\.x.txt.tmp.42"; the id keeps two programs apart.
    const std::string temp = folder + "\\." + name + ".tmp." + std::to_string(GetCurrentProcessId());
    HANDLE h = CreateFileW(Widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = temp + ": " + Win32ErrorText(GetLastError());
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        DWORD written = 0;
        ok = WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &written, nullptr) &&
             written > 0;
        done += written;
    }
    // Flushed before the rename, so that the new name does not come to stand for data still
    // waiting in the cache.
    ok = ok && FlushFileBuffers(h);
    if (!ok)
        error = temp + ": " + Win32ErrorText(GetLastError());
    // Must come before the rename: the file was opened without sharing, and an open handle would
    // make the move fail.
    CloseHandle(h);
    if (ok && !ReplaceFileWith(temp, path)) {
        ok = false;
        error = path + ": " + Win32ErrorText(GetLastError());
    }
    if (!ok)
        DeleteFileW(Widen(temp).c_str());
    return ok;
}

// Plain names without the folder, in the order the file system gives them. A folder that cannot be
// listed gives an empty list, just as an empty one does.
std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(Widen(dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already delivered the first entry, so it is handled before the next is
    // asked for.
    do {
        std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != 0; }
