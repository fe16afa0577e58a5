#pragma once
// What the wizard asks of the simulator program: is it there, start it,
// close it. Tests install their own to see the requests.
class CSimulatorControl {
public:
    virtual ~CSimulatorControl() = default;
    virtual bool IsPresent();
    // The simulator beside the wizard's own program, minimised.
    virtual bool StartMinimised();
    // wParam 1 closes it, 0 restores its dialog.
    virtual bool SendMessage(unsigned long wParam);
};

CSimulatorControl& SimulatorControl();
void SetSimulatorControl(CSimulatorControl* control);  // nullptr: the real one
