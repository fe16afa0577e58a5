#pragma once
// First page, over the watermark: which firmware this wizard carries.
#include <string>

#include "ui/PropertyPageEx.h"

class CWelcomePageEx : public CPropertyPageEx {
public:
    CWelcomePageEx();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    int OnWizardNext() override;
    bool OnQueryCancel() override;

protected:
    CControl* m_pSoftwareLine = nullptr;  // 1025
    CControl* m_pMasterLine = nullptr;    // 1026
    CControl* m_pSlaveLine = nullptr;     // 1027, variant two only
    std::string m_strProductVersion;
    std::string m_strMasterVersion;
    std::string m_strSlaveVersion;
};
