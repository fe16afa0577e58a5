#pragma once
// Finish page: the summary of what the run upgraded, shown and logged.
#include "ui/PropertyPageEx.h"

#include <string>

class CFinishPage : public CPropertyPageEx {
public:
    enum { IDD = 142 };

    CFinishPage();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    bool OnCommand(int id) override;

    const std::string& MasterUpgradeText() const { return m_strMasterUpgrade; }
    const std::string& SlaveUpgradeText() const { return m_strSlaveUpgrade; }

protected:
    void Append(const std::string& text);
    void ReportChannelProof();

    CControl* m_pReport = nullptr;  // 1023
    std::string m_strMasterUpgrade;  // "%.2f " from the version table
    std::string m_strSlaveUpgrade;   // "%.2f "
    std::string m_strMasterCurrent;  // "%.2f", read before the upgrade
    std::string m_strSlaveCurrent;   // "%.2f"
};
