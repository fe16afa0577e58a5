#pragma once
// What the wizard asks of the simulator program: is it there, start it,
// close it. Tests install their own to see the requests.
#include <string>

class CSimulatorControl {
public:
    virtual ~CSimulatorControl() = default;
    virtual bool IsPresent();
    // The simulator beside the wizard's own program, minimised; it ends by
    // itself when this process is gone. Not started when it or its folder
    // could be changed by another user: StartProblem() then names the file.
    virtual bool StartMinimised();
    // Why the last StartMinimised started nothing although a simulator is
    // there; empty otherwise.
    virtual std::string StartProblem() const { return m_strProblem; }
    // wParam 1 closes it, 0 restores its dialog.
    virtual bool SendMessage(unsigned long wParam);

protected:
    std::string m_strProblem;
};

CSimulatorControl& SimulatorControl();
void SetSimulatorControl(CSimulatorControl* control);  // nullptr: the real one
