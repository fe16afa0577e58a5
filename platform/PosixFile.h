#pragma once
// POSIX file helpers of the platform layer's Unix side (only *Unix.cpp files
// include this).
#include <cstddef>
#include <string>

// Opens `path` with `flags` (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added;
// O_CREAT makes it 0600) and keeps it only when it is a regular file of this
// user: never through a symbolic link, never a device, a FIFO or another
// user's file. Judged on the open file, so what is used is what was checked.
// Returns 0 with `fd` set, the system's error code, or -1 for "not our own
// regular file".
int OpenOwnRegularFile(const std::string& path, int flags, int& fd);

// Writes all of `data`, going on after a short write or a signal.
bool WriteAllToFd(int fd, const char* data, size_t size);
