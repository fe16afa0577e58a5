#pragma once
// Slave download page: sends every chosen channel into its flash monitor,
// then checks, erases and streams the slave image into each in turn. Vusk is
// the slave channel board (docs/glossary.md).
#include "wizard/TargetPage.h"

#include <cstdint>
#include <string>

class CVuskTargetPage : public CTargetPage {
public:
    // The steps of RunStep; the numbers are the ones the log prints.
    enum EStep : int {
        STEP_RESET = 0,  // engine reset, 19200 baud
        STEP_UPGRADE_COMMAND = 1,  // op 7 for the first channel
        STEP_AWAIT_UPGRADE = 2,
        STEP_NEXT_BOOT_CHANNEL = 3,  // the next chosen channel to boot
        STEP_SLAVE_BOOT = 4,  // op 9
        STEP_AWAIT_SLAVE_BOOT = 5,
        STEP_NEXT_DOWNLOAD_CHANNEL = 6,  // the next chosen channel to download
        STEP_ASK_SLAVE_VERSION = 7,  // op 11
        STEP_AWAIT_SLAVE_VERSION = 8,
        STEP_ERASE = 9,  // the slave image unpacked, op 13 requested
        STEP_AWAIT_ERASE = 10,  // "!", then the settle before the stream
        STEP_STREAM = 11,  // op 6 until every line is acknowledged
        STEP_CHANNEL_DONE = 12,
        STEP_CHANNELS_DONE = 14,  // op 0 after the last channel, or the end
        STEP_VERSION_AFTER_STREAM = 15,  // op 11 again, its answer recorded
        STEP_AWAIT_LAST_IDENTITY = 16,
    };

    enum { IDD = 144 };
    static constexpr int kChannels = 31;
    // How long the questions after a stream wait for their answer: they
    // decide nothing, so a missing answer is recorded, never a lost line.
    static constexpr uint32_t kAfterQueryWait = 8000;  // ms

    CVuskTargetPage();

    bool OnSetActive() override;
    bool OnQueryCancel() override;

    int Channel() const { return m_nChannel; }
    std::string CancelPlace() const override;
    std::string CancelAdvice() const override;
    void ShowHeldState() override;
    bool CurrentChannelFinished() const;

protected:
    const char* StepName(int step) const override;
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
