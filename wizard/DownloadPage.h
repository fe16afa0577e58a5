#pragma once
// Master connect page: after a power cycle, catches the boot loader and
// moves it into the master flash monitor, step by step on a 100 ms timer.
#include "platform/ui/PropertyPageEx.h"

#include <string>

class CDownloadPage : public CPropertyPageEx {
public:
    enum { IDD = 132 };
    static constexpr unsigned kRunTimer = 1;      // 100 ms
    static constexpr unsigned kAdvanceTimer = 2;  // 3000 ms, one shot (unattended)

    CDownloadPage();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    int OnWizardNext() override;
    void OnTimer(unsigned id) override;
    bool OnCommand(int id) override;

    int Step() const { return m_nStep; }
    int InProgress() const { return m_bInProgress; }

protected:
    void RunStep();
    void OnRetry();
    void ShowPowerCycleBox();
    void Append(const std::string& text);

    CControl* m_pText = nullptr;  // 1006
    int m_nStep = 0;              // 0 to 7
    int m_bInProgress = 0;
};
