#pragma once
// What the simulator's window drives: the simulated instrument on its line
// (the wizard's mailbox, or a pseudo-terminal), started before the window
// runs and stopped, with a wait, after it closes.
#include "simulator/SimQylWnd.h"

#include <string>

class ISimEngine {
public:
    virtual ~ISimEngine() = default;
    // true when the instrument runs; otherwise Failure() says why.
    virtual bool Start() = 0;
    virtual void Stop() = 0;  // returns once the worker has ended
    // What the instrument is doing; false while it is not running.
    virtual bool GetSnapshot(SSimSnapshot& out) = 0;
    // Where the instrument is reached, for the window.
    virtual std::string LineDescription() const = 0;
    virtual std::string Failure() const { return std::string(); }
    // Switching the instrument off and on (boot prompt again).
    virtual bool CanPowerCycle() const { return false; }
    virtual void PowerCycle() {}
};
