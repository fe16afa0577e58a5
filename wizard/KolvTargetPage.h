#pragma once
// Master download page: loads the master image, streams its S-records with
// a progress bar and an estimate, waits for the reboot, then asks the new
// application for its identity: only the carried version counts as upgraded.
// Kolv is the master board (docs/glossary.md).
#include "wizard/SequencePage.h"
#include "wizard/StreamProgress.h"

#include <cstdint>

class CKolvTargetPage : public CSequencePage {
public:
    enum { IDD = 144 };
    static constexpr uint32_t kBootWait = 40000;  // ms

    CKolvTargetPage();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;

    std::string CancelPlace() const override;
    std::string CancelAdvice() const override;

    // The master answered after its boot with another version than the one
    // carried: the page ended without counting the master as upgraded.
    bool NotVerified() const { return m_bNotVerified; }
    // What the operator does then (window, terminal, help).
    static std::string NotRunningAdvice();

protected:
    void RunStep() override;
    void UpdateProgress();
    bool VerifyMaster();  // false: the sequence failed

    CControl* m_pTimeText = nullptr;  // 1024
    CControl* m_pCounter = nullptr;   // 1009
    CControl* m_pProgress = nullptr;  // 1005
    uint32_t m_dwStartTime = 0;       // ms, clock at the start of the stream
    bool m_bNotVerified = false;
};
