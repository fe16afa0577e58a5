#pragma once
// Fourth page: starts the link thread and proves that the instrument
// answers the identity query, with a progress bar.
#include <cstdint>
#include <string>

#include "ui/PropertyPageEx.h"

class CTestSerial : public CPropertyPageEx {
public:
    // The steps of RunStep; the numbers are the ones the log prints.
    enum EStep : int {
        STEP_RESET = 0,
        STEP_START_LINK = 1,  // the link thread opens the port
        STEP_ASK_IDENTITY = 2,  // op 0
        STEP_AWAIT_IDENTITY = 3,
        STEP_CORRUPT_REPLY = 4,  // versions that do not scan
        STEP_ANSWERED = 5,
    };

    CTestSerial();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardBack() override;
    bool OnQueryCancel() override;
    void OnTimer(unsigned id) override;

    // How the identity test ended since the page was shown.
    enum class EOutcome { Running, NoAnswer, CorruptReply, Answered };

    int Step() const { return m_nStep; }
    int Progress() const { return m_nProgress; }
    EOutcome Outcome() const { return m_eOutcome; }

    static constexpr unsigned kRunTimer = 1;
    static constexpr uint32_t kRunPeriod = 500;  // ms

protected:
    void RunStep();
    void OnNoAnswer();
    void AddProgress();
    bool PortFailed();

    CControl* m_pProgress = nullptr;  // m_Progress, control 1005
    int m_nStep = 0;                  // 0 to 5
    int16_t m_nProgress = 0;          // 0 to 100
    std::string m_strStatus;
    EOutcome m_eOutcome = EOutcome::Running;
};
