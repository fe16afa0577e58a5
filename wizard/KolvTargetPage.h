#pragma once
// Master download page: loads the master image, streams its S-records with
// a progress bar and an estimate, waits for the reboot, then asks the new
// application for its identity: only the carried version counts as upgraded.
// Kolv is the master board (docs/glossary.md).
#include "wizard/TargetPage.h"
#include "wizard/StreamProgress.h"

#include <cstdint>

class CKolvTargetPage : public CTargetPage {
public:
    // The steps of RunStep; the numbers are the ones the log prints.
    enum EStep : int {
        STEP_RESET = 0,
        STEP_LOAD_IMAGE = 1,  // the master image unpacked, op 5 requested
        STEP_AWAIT_DOWNLOAD_START = 2,  // "now", then the stream is requested
        STEP_STREAM = 3,  // op 6 until the image is out
        STEP_BOOT_WAIT = 4,  // 40 s for the new application
        STEP_DONE = 5,  // the master counted as upgraded
        STEP_ASK_IDENTITY = 6,  // op 0 at 19200 baud
        STEP_AWAIT_IDENTITY = 7,  // the carried version, or the page fails
    };

    enum { IDD = 144 };
    static constexpr uint32_t kBootWait = 40000;  // ms

    CKolvTargetPage();

    bool OnSetActive() override;
    bool OnQueryCancel() override;

    std::string CancelPlace() const override;
    std::string CancelAdvice() const override;
    void ShowHeldState() override;

    // The master answered after its boot with another version than the one
    // carried: the page ended without counting the master as upgraded.
    bool NotVerified() const { return m_bNotVerified; }
    // What the operator does then (window, terminal, help).
    static std::string NotRunningAdvice();

protected:
    const char* StepName(int step) const override;
    void RunStep() override;
    void UpdateProgress();
    bool VerifyMaster();  // false: the sequence failed

    uint32_t m_dwStartTime = 0;       // ms, clock at the start of the stream
    bool m_bNotVerified = false;
};
