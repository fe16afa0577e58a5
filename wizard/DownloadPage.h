#pragma once
// Master connect page: after a power cycle, catches the boot loader and
// moves it into the master flash monitor (FMON, docs/glossary.md), step by
// step on a 100 ms timer.
#include "wizard/SequencePage.h"

class CDownloadPage : public CSequencePage {
public:
    enum { IDD = 132 };
    CDownloadPage();

    bool OnSetActive() override;
    bool OnQueryCancel() override;
    bool OnCommand(int id) override;

    std::string CancelAdvice() const override;

protected:
    void RunStep() override;
    void OnLinkLost() override;
    void OnRetry();
    void ShowPowerCycleBox();
};
