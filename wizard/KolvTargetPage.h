#pragma once
// Master download page: loads the master image, streams its S-records with
// a progress bar and an estimate, waits for the reboot, then asks the new
// application for its identity. Kolv is the master board (docs/glossary.md).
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
    void ShowHeldState() override;

protected:
    void RunStep() override;
    void UpdateProgress();

    CControl* m_pTimeText = nullptr;  // 1024
    CControl* m_pCounter = nullptr;   // 1009
    CControl* m_pProgress = nullptr;  // 1005
    uint32_t m_dwStartTime = 0;       // ms, clock at the start of the stream
    float m_fMasterBefore = 0;        // versions read on the test page, kept for the summary
    float m_fSlaveBefore = 0;
};
