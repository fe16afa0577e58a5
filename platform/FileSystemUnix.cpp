#include "platform/FileSystem.h"

#include "platform/PosixFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

bool PathExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool PathMissing(const std::string& path)
{
    struct stat st;
    // Other failures, such as a parent folder that may not be searched, give false both here and
    // in PathExists, so the two are not opposites.
    return stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool IsRegularFile(std::FILE* file)
{
    struct stat st;
    return file && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsCharacterDevice(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

void MakePrivateDirs(const std::string& dir)
{
    // Starting at 1 skips the leading slash. For "/a/b" the loop makes "/a" at position 2 and
    // "/a/b" at 4. Results are ignored because an existing level fails with EEXIST and keeps its
    // mode.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/')
            mkdir(dir.substr(0, pos).c_str(), 0700);
    }
}

std::string PrivateFolderProblem(const std::string& dir)
{
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return dir + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return dir + " is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return dir + " is not a folder";
    if (st.st_uid != geteuid())
        return dir + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return dir + " may be written by other users";
    return ParentFoldersProblem(dir);
}

std::string ParentFoldersProblem(const std::string& dir)
{
    std::string path = dir;
    if (!IsAbsolutePath(path)) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return dir + ": the current folder cannot be told";
        path = std::string(cwd) + "/" + path;
    }
    // Each folder above `dir`, outermost first: "/", "/a", "/a/b" for /a/b/c.
    const size_t last = path.find_last_not_of('/');
    const size_t end = last == std::string::npos ? 0 : path.find_last_of('/', last);
    for (size_t pos = 0; pos != std::string::npos && pos <= end; pos = path.find('/', pos + 1)) {
        if (pos > 0 && path[pos - 1] == '/')
            continue;  // "//"
        const std::string folder = pos == 0 ? std::string("/") : path.substr(0, pos);
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return std::string();
            return folder + ": " + std::strerror(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            // A link only root or the user could have made (its folder passed
            // above) is the system's own, as /home -> /var/home: judge where
            // it leads instead. Another user's link is refused.
            if (st.st_uid != 0 && st.st_uid != geteuid())
                return folder + " is a symbolic link of another user";
            char real[PATH_MAX];
            if (!realpath(folder.c_str(), real))
                return folder + " is a symbolic link that leads nowhere";
            const std::string problem = ParentFoldersProblem(std::string(real) + "/.");
            if (!problem.empty())
                return folder + " is a symbolic link to " + real + ", and " + problem;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return std::string();  // nothing can be made below: whatever uses it fails with its own reason
        if (st.st_uid != 0 && st.st_uid != geteuid())
            return folder + " belongs to another user";
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
            return folder + " may be written by other users";
    }
    return std::string();
}

std::string UserHomeDir()
{
    // A relative HOME is passed over, since paths built on it would depend on the current folder.
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    struct passwd pw, *result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && pw.pw_dir)
        return pw.pw_dir;
    return "/tmp";
}

std::string ProgramFileName(const std::string& program) { return program; }

std::string LogFolderFor(const std::string& application)
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base = (state && *state == '/') ? std::string(state) : UserHomeDir() + "/.local/state";
    return base + "/Tarvell/" + application;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ReplaceFileWith(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

size_t LastPathSeparator(const std::string& path) { return path.find_last_of('/'); }

std::string ResolvedPath(const std::string& path)
{
    char real[PATH_MAX];
    // realpath fails on a path that does not exist, and the caller then gets its own text back.
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool WriteFileAtomically(const std::string& path, const std::string& data, std::string& error)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot name that collectors of the folder pass over until the rename.
    const std::string temp = folder + "/." + name + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAllToFd(fd, data.data(), data.size());
    if (!ok)
        error = temp + ": " + std::strerror(errno);
    if (ok && fsync(fd) != 0) {
        ok = false;
        error = temp + ": " + std::strerror(errno);
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = temp + ": " + std::strerror(errno);
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = path + ": " + std::strerror(errno);
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    return names;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }
