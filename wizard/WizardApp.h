#pragma once
// The wizard program: single instance, settings, port driver, the sheet,
// and the duties at the end.
#include "wizard/WinAppEx.h"

#include <functional>
#include <string>

class CWizardSheetEx;

class CWizardApp : public CWinAppEx {
public:
    int InitInstance() override;
    int ExitInstance() override;

    static constexpr const char* kCaption = "Tarvell Flash Download Wizard";

    // A station's lane: one wizard per port instead of one per user. `port`
    // names the device (a resolved path, or "COM3"); empty: the user's guard.
    static void GuardPort(const std::string& port);
    static const std::string& GuardedPort();
    // The refusal's text when another wizard holds the port.
    static std::string PortRefusalText(const std::string& port);
    // The instance name for the port `port`.
    static std::string PortInstanceName(const std::string& port);
    // Called once the instance guard is held and the link is set up, before
    // the run begins (a lane waiting for its unit); false: no run at all.
    static void SetBeforeRun(std::function<bool()> hook);

protected:
    // Runs the sheet modally; tests drive it themselves here.
    virtual void RunSheet(CWizardSheetEx& sheet);
    // The start was refused: message 59, or why the single-instance guard
    // could not be set up; no owner window.
    virtual void ShowRefusal();
    // The settings folder is another user's or open to others' writes.
    virtual void ShowSettingsRefusal(const std::string& problem);
    // The run record cannot be written (said once per run).
    virtual void ShowRecordProblem(const std::string& text);

private:
    bool m_bProfileChosen = false;
};
