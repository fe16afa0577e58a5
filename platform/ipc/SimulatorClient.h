#pragma once
// The wizard's side of the simulator: is it there, start it, tell it to
// close or restore.
#include <string>
#include <vector>

class CSimulatorClient {
public:
    // A simulator of this user (and namespace) runs, or is starting.
    static bool IsSimulatorPresent();

    // The simulator program beside the program in `dir` (the build tree
    // and the installed layout both put it there); empty when it is not
    // there. Never a search of PATH, the current folder or another folder.
    static std::string FindSimulatorExecutable(const std::string& dir);

    // Why `path` must not be started as the simulator, naming the file or
    // folder at fault; empty when it may. The program file (symbolic links
    // followed) and the folders it is found and stored in must belong to
    // root or to us and be writable by nobody else (no group or other write
    // bit), as ssh wants of its files, and so must every folder above
    // them (ParentFoldersProblem): otherwise another user could put their
    // own program there and we would run it as ourselves.
    static std::string SimulatorFileProblem(const std::string& path);

    // How a start below runs the simulator: with its window minimised
    // ("--minimised", the default), or without a window ("--headless", for a
    // wizard that runs in a terminal).
    static void SetStartHeadless(bool headless);
    // Further arguments every start below passes (each one word, no quoting
    // needed: option names and version numbers).
    static void SetStartArguments(const std::vector<std::string>& args);

    // Starts the simulator found beside our own program with "--minimised",
    // detached (own session, nothing inherited but stdout/stderr, the
    // environment and the end of a pipe by which it sees us go); true when it
    // started. We do not wait for it. A program that fails the check above
    // is not started and `problem` says why.
    static bool StartSimulatorMinimised(std::string* problem = nullptr);
    // The same from the folder `dir`.
    static bool StartSimulatorFrom(const std::string& dir, std::string* problem = nullptr);

    // Starts `path` with "--minimised" (or "--headless"); the caller reaps the returned
    // process by its id (-1 on failure). With `watched`, the simulator also gets
    // "--wizard-pipe FD": the read end of a pipe whose write end this
    // process keeps open until it ends, so the simulator closes when we are
    // gone however we end.
    static long Spawn(const std::string& path, bool watched = false);

    // wParam 1 closes the simulator, 0 restores its dialog. true when a
    // simulator took the message.
    static bool SendSimulatorMessage(unsigned long wParam);

private:
    static bool StartsHeadless();
    static const std::vector<std::string>& StartArguments();
    // A started simulator we do not wait for: reaped whenever it ends.
    static void LetGo(long pid);
};
