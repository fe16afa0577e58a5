#pragma once
// Slave download page: sends every chosen channel into its flash monitor,
// then checks, erases and streams the slave image into each in turn. Vusk is
// the slave channel board (docs/glossary.md).
#include "wizard/SequencePage.h"

#include <cstdint>
#include <string>

class CVuskTargetPage : public CSequencePage {
public:
    enum { IDD = 144 };
    static constexpr int kChannels = 31;
    static constexpr uint32_t kEraseSettle = 300;  // ms from the erase confirmation to the first record
    // How long the questions after a stream wait for their answer: they
    // decide nothing, so a missing answer is recorded, never a lost line.
    static constexpr uint32_t kAfterQueryWait = 8000;  // ms

    CVuskTargetPage();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;

    int Channel() const { return m_nChannel; }
    std::string CancelPlace() const override;
    std::string CancelAdvice() const override;

protected:
    void RunStep() override;
    void UpdateProgress();
    void PhaseTwoRestart();
    void SearchJumpPhase();
    void SearchDownloadPhase();
    void End();
    // The question asked after a stream or after the last channel: 1
    // answered, -1 no answer within kAfterQueryWait (the engine is reset),
    // 0 still waiting.
    int AwaitAfterQuery();
    // The line under the counters: which chosen channel of how many is
    // worked on, and the channels finished so far.
    void ShowChannelLine(bool jumping);
    void ClearCounters();

    CControl* m_pTimeText = nullptr;  // 1024
    CControl* m_pCounter = nullptr;   // 1009
    CControl* m_pProgress = nullptr;  // 1005
    unsigned char m_abSelection[kChannels] = {};  // byte i: channel i + 1
    int m_nIndex = 0;
    int m_nChannel = 1;
    unsigned char m_bEnd = 0;         // the search reached index 30 (CH 31)
    std::string m_strChannelLabel;
    unsigned char m_bCh01Taken = 0;
    uint32_t m_dwStartTime = 0;       // ms, clock at the start of each stream
    bool m_bNoChannel = false;        // nothing chosen: the page ends at once
    bool m_bEraseConfirmed = false;   // step 10 saw the engine idle
    uint32_t m_dwEraseConfirmed = 0;  // ms
    std::string m_strFinished;        // "CH01, CH05" so far
    uint32_t m_dwQueryStart = 0;      // ms, an after-stream question was asked
};
