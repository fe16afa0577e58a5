#pragma once
// The wizard program: single instance, settings, port driver, the sheet,
// and the duties at the end.
#include "wizard/WinAppEx.h"

#include <string>

class CWizardSheetEx;

class CWizardApp : public CWinAppEx {
public:
    int InitInstance() override;
    int ExitInstance() override;

    static constexpr const char* kCaption = "Tarvell Flash Download Wizard";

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
