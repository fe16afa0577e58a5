#pragma once
// A simulator that a wizard under test left running would outlive the test.
#include <string>

// Waits up to 5 s for the simulator of the IPC namespace `ipcNamespace` to go
// away, closes it when it is still there, and gives back whether it was.
bool CloseLeftoverSimulator(const std::string& ipcNamespace);
