#pragma once
// The few questions about files and folders that the programs ask, answered
// by the system they run on.
#include <cstdio>
#include <string>
#include <vector>

bool PathExists(const std::string& path);
// Nothing there at all (no such file, or a path through a non-folder); a
// file we may not look at is not missing.
bool PathMissing(const std::string& path);
bool IsRegularFile(std::FILE* file);  // checked on the open file
bool IsExecutableFile(const std::string& path);  // a regular file we may run
bool IsCharacterDevice(const std::string& path);
bool IsAbsolutePath(const std::string& path);
// Every missing folder of `dir`, outermost first, private to this user;
// failures are left to whatever uses the folder next.
void MakePrivateDirs(const std::string& dir);
// Why `dir` is no private folder of this user, for a message; empty when
// it is a real folder (no symbolic link) that we own and that neither group
// nor others may write to, and nothing above it fails the rule below.
std::string PrivateFolderProblem(const std::string& dir);
// Why another user could move `dir` away or put something else in its
// place, naming the outermost folder at fault; empty when every folder
// above it, from the root down, is a real folder (no link) of root or of
// this user that nobody else may write to (unless its sticky bit keeps
// others' hands off our entries, as in /tmp). The walk stops at the first
// folder that does not exist yet (whatever is made below is ours) or is no
// folder (nothing can be made below; its user says why).
std::string ParentFoldersProblem(const std::string& dir);
// Makes `dir` private where it is missing (never below a folder another user
// could steer) and says why it is no private folder of ours; empty when it
// is, or when it could not be made (whatever opens a file in it then names
// the failure).
std::string PreparePrivateFolder(const std::string& dir);
// The user's home folder: $HOME when absolute, else the account's.
std::string UserHomeDir();
// A program file's name on this system ("QylSim" gives "QylSim.exe" on Windows).
std::string ProgramFileName(const std::string& program);
// The folder of an application's dated logs: on Linux
// $XDG_STATE_HOME/Tarvell/<app> (an absolute one only; default
// ~/.local/state).
std::string LogFolderFor(const std::string& application);
// `a` and `b` name one and the same file (by any path, link or hard link:
// the same device and file number); false when either cannot be looked at.
bool SameFile(const std::string& a, const std::string& b);
// Puts file `from` in the place of `to` in one step (a reader sees the old
// file or the new one, never a mix); false when it could not.
bool ReplaceFileWith(const std::string& from, const std::string& to);
// Where the last folder separator of `path` stands (npos: none).
size_t LastPathSeparator(const std::string& path);
// `path` with every link followed (the name users know a device by); as it
// stands when that cannot be told.
std::string ResolvedPath(const std::string& path);
// `folder` and `name` joined with this system's separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// Writes `data` to a new private file beside `path` (flushed to the disk),
// then puts it in the place of `path` in one step: a reader sees the old
// file or the whole new one. False, with nothing at `path` changed, when it
// could not; `error` says why.
bool WriteFileAtomically(const std::string& path, const std::string& data, std::string& error);
// The names in folder `dir` (no "." or ".."); empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& dir);
bool RemoveFile(const std::string& path);
