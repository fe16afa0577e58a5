#pragma once
// Fifth page: current and carried versions of master and slave, and the
// operator's choice of what to upgrade and on which slave channels.
#include <string>

#include "ui/PropertyPageEx.h"
#include "wizard/Resource.h"

// value rounded to n decimals the way the version comparison needs it.
float RoundToDecimals(float value, int n);
// A version as whole hundredths (2.03 gives 203), so that versions that
// print alike with "%.2f" compare equal.
float VersionHundredths(float version);
// The embedded version table "FLASH": master and slave versions, 0 when absent.
void ReadVersionTable(float& master, float& slave);

class CVersionsPage : public CPropertyPageEx {
public:
    CVersionsPage();
    ~CVersionsPage() override;  // stores "KOLV" and "VUSK"

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    int OnWizardNext() override;
    bool OnCommand(int id) override;

    void OnValidate();
    void OnCheckAll();
    void OnClearFlash();
    bool ValidateSelection();

    int IsMasterChosen() const { return m_bMaster; }
    int IsSlaveChosen() const { return m_bSlave; }

    // The question asked on Next when the choice meets a note begins so.
    static constexpr const char* kNotesQuestionHead = "Before the upgrade:";
    // What the note under the versions says (empty: nothing to say).
    std::string Note() const;

protected:
    void ReadSelection();
    // Before any upgrade command: one question when the choice meets a
    // note; false when the operator does not go on.
    bool ConfirmNotes();

    std::string m_strMasterNote;  // the carried master version is not newer
    std::string m_strSlaveNote;   // the carried slave version is not newer
    std::string m_strModelNote;   // a model this build does not serve

    CControl* m_pCheckAll = nullptr;  // 1038, variant two
    std::string m_strMasterUpgrade;   // 1011, "%.2f "
    std::string m_strSlaveUpgrade;    // 1012, "%.2f "
    int m_bMaster;                    // 1007
    int m_bSlave;                     // 1008
    std::string m_strSlaveCurrent;    // 1016, "%.2f"
    std::string m_strMasterCurrent;   // 1015, "%.2f"
    int m_anChannels[kChannelCount] = {};            // 2001 to 2031
    unsigned char m_abSelection[kChannelCount] = {};  // byte i: channel i+1
    float m_fMasterUpgrade = 0, m_fSlaveUpgrade = 0;
    float m_fMasterCurrent = 0, m_fSlaveCurrent = 0;
    float m_fMasterUpgradeHundredths = 0, m_fSlaveUpgradeHundredths = 0;
    float m_fMasterCurrentHundredths = 0, m_fSlaveCurrentHundredths = 0;
    int m_bCheckAll = 0;
};
