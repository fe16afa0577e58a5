#pragma once
// Master download page: loads the master image, streams its S-records with
// a progress bar and an estimate, waits for the reboot.
#include "platform/ui/PropertyPageEx.h"

#include <cstdint>
#include <string>

// The estimate below a download's progress bar; `fraction` is the part of
// the records sent (0 to 1), `seconds` the estimated seconds left.
std::string FormatTimeRemaining(double fraction, double seconds);

// True when this page is the one before the last (the finish page follows).
bool IsSecondToLastPage(const CPropertyPageEx& page);

class CControl;
// Prepares the bar for a stream of `count` records, position 0.
void StartStreamProgress(CControl& bar, int count);
// One tick of a record stream: bar position, counter `label` "%4d/%d" and,
// past 2 % of the records, the estimate.
void ShowStreamProgress(CControl& bar, CControl& counter, CControl& timeText, const char* label,
                        uint32_t startTime);

class CKolvTargetPage : public CPropertyPageEx {
public:
    enum { IDD = 144 };
    static constexpr unsigned kRunTimer = 1;      // 100 ms
    static constexpr unsigned kAdvanceTimer = 2;  // 3000 ms, one shot (unattended)
    static constexpr uint32_t kBootWait = 40000;  // ms

    CKolvTargetPage();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    void OnTimer(unsigned id) override;

    int Step() const { return m_nStep; }
    int InProgress() const { return m_bInProgress; }

protected:
    void RunStep();
    void UpdateProgress();
    void Fail(const std::string& text);
    void Append(const std::string& text);

    CControl* m_pTimeText = nullptr;  // 1024
    CControl* m_pCounter = nullptr;   // 1009
    CControl* m_pText = nullptr;      // 1006
    CControl* m_pProgress = nullptr;  // 1005
    int m_nStep = 0;                  // 0 to 5
    int m_bInProgress = 0;
    uint32_t m_dwStartTime = 0;       // ms, clock at the start of the stream
};
