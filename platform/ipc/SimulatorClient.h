#pragma once
// The wizard's side of the simulator: is it there, start it, tell it to
// close or restore.
#include <string>

class CSimulatorClient {
public:
    // A simulator of this user (and namespace) runs, or is starting.
    static bool IsSimulatorPresent();

    // The simulator program beside the program in `dir` (the build tree
    // and the installed layout both put it there); empty when it is not
    // there. Never a search of PATH, the current folder or another folder.
    static std::string FindSimulatorExecutable(const std::string& dir);

    // Starts the simulator found beside our own program with "--minimised",
    // detached (own session, nothing inherited but stdout/stderr and the
    // environment); true when it started. We do not wait for it.
    static bool StartSimulatorMinimised();

    // Starts `path` with "--minimised"; the caller reaps the returned
    // process by its id (-1 on failure).
    static long Spawn(const std::string& path);

    // wParam 1 closes the simulator, 0 restores its dialog. true when a
    // simulator took the message.
    static bool SendSimulatorMessage(unsigned long wParam);
};
