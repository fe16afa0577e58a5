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
// A folder only this user can enter, for sockets and lock files:
// $XDG_RUNTIME_DIR/vorlane, else /tmp/vorlane-<uid>; created 0700.
std::string UserRuntimeDir();
