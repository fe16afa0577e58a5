#pragma once
// Second page: real hardware or the simulator; selects the port driver.
// Alt+F5 here unlocks the versions page's validation with the password.
#include "ui/PropertyPageEx.h"

// The header's mark while the wizard talks to the simulator.
inline constexpr const char* kDemoMark = "Demo: simulated instrument";

class CDemoSelect : public CPropertyPageEx {
public:
    CDemoSelect();
    ~CDemoSelect() override;  // stores "DEMOCheck"

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    int OnWizardNext() override;
    bool OnQueryCancel() override;
    bool PreTranslateSysKey(int key) override;

    int m_bDemo;  // the check box "Run this wizard in Demo mode."

protected:
    void UnlockValidation();
};
