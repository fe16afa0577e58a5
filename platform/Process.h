#pragma once
// What a program knows about itself, and where per-user named objects live.
#include <string>

std::string ExecutablePath();   // full path of the running program
std::string ExecutableDir();    // its folder, without a trailing slash
unsigned ProcessId();

// Name of a per-user named object: carries the user id and, when set, the
// namespace in VORLANE_IPC_NAMESPACE (so parallel test runs stay apart).
// Characters outside [A-Za-z0-9_.-] become '_'.
std::string UserObjectName(const std::string& name);
// The one private folder of this user's session where every named object
// lives (shared blocks, locks, sockets): $XDG_RUNTIME_DIR/vorlane when that
// runtime folder is ours and nobody else may write to it, else
// ~/.vorlane-runtime; created 0700. Never a guessable name in /tmp or
// /dev/shm that another user could take first. One runtime folder is one
// world: programs with different ones never meet. Empty when neither can be
// had (the folder belongs to someone else, or others may write to it).
std::string UserRuntimeDir();
