#pragma once
// Master connect page: after a power cycle, catches the boot loader and
// moves it into the master flash monitor (FMON, docs/glossary.md), step by
// step on a 100 ms timer.
#include "wizard/SequencePage.h"

class CDownloadPage : public CSequencePage {
public:
    // The steps of RunStep; the numbers are the ones the log prints.
    enum EStep : int {
        STEP_RESET = 0,  // engine reset, 115200 baud
        STEP_ASK_BOOT_PROMPT = 1,  // op 1: the boot loader's ">"
        STEP_AWAIT_BOOT_PROMPT = 2,
        STEP_ENTER_FMON = 3,  // op 3: SOH ETX SOH
        STEP_AWAIT_FMON = 4,  // "em>"; the recovery path starts here
        STEP_BOOT_WAIT = 5,  // 10 s for the flash monitor
        STEP_DONE = 7,
    };

    enum { IDD = 132 };
    CDownloadPage();

    bool OnSetActive() override;
    bool OnQueryCancel() override;
    bool OnCommand(int id) override;

    std::string CancelAdvice() const override;

protected:
    const char* StepName(int step) const override;
    void RunStep() override;
    void OnLinkLost() override;
    void OnRetry();
    void ShowPowerCycleBox();
};
