#pragma once
// --progress jsonl: what a terminal run does, as one JSON object per line
// on standard output, for a program that follows the run (a station, a CI
// job, another front end). Events: "start", "page", "step", "instrument",
// "progress", "message", "box", "wait", and last "end" with the outcome and the exit
// code. The format is documented in docs/run-records.md.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/headless/HeadlessObserver.h"
#include "wizard/RunRecorder.h"
#include "wizard/terminal/TerminalIo.h"

class CProgressStream : public CHeadlessObserver, public CRunEventSink {
public:
    // `write` takes one line (no line break); default: standard output.
    explicit CProgressStream(std::function<void(const std::string&)> write = nullptr);

    // Static texts that are the progress's own (record counter, estimate).
    void SetProgressTexts(int counterId, int estimateId)
    {
        m_nCounterId = counterId;
        m_nEstimateId = estimateId;
    }
    // Real-time spacing of "progress" events while records go out (the last
    // record of a stream is always told).
    void SetProgressInterval(std::chrono::milliseconds interval) { m_interval = interval; }

    // A question for the operator (a station's lane): its prompt, the
    // question and the answers it offers; the answer is read from standard
    // input next.
    void Asked(const std::string& prompt, const std::string& question, const std::vector<SAskAnswer>& answers);

    // A lane waits for its unit (`after`: the serial of the one before), or
    // the unit is there (`serial`).
    void UnitWaiting(const std::optional<std::string>& after);
    void UnitPresent(const std::string& serial);

    // The run's last event.
    void End(const std::string& outcome, int exitCode, const std::string& text, const std::string& record,
             const std::string& log);

    // --- CHeadlessObserver ---------------------------------------------------
    void PageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page) override;
    void ControlChanged(CUiWindow& window, CControl& control, unsigned what) override;
    void MessageBoxShown(const CMessageBoxInfo& info, int answer) override;
    void Waiting(uint32_t ms) override;
    void Error(const std::string& text) override;

    // --- CRunEventSink -------------------------------------------------------
    void StepBegun(const std::string& step, int channel) override;
    void StepEnded(const std::string& step, int channel, const std::string& result,
                   const std::string& cause) override;
    void InstrumentKnown(const nlohmann::ordered_json& instrument) override;

private:
    void Emit(nlohmann::ordered_json event);
    void Progress(bool force);

    std::function<void(const std::string&)> m_write;
    int m_nCounterId = -1;
    int m_nEstimateId = -1;
    std::chrono::milliseconds m_interval{250};
    std::chrono::steady_clock::time_point m_lastProgress{};
    bool m_bStarted = false;
    CPropertySheetEx* m_pSheet = nullptr;
    CPropertyPageEx* m_pAnnounced = nullptr;
    std::map<const CControl*, std::string> m_texts;  // what each running text showed
    std::string m_strStep;
    int m_nChannel = 0;
    uint32_t m_dwStreamStart = 0;  // ms tick: the step's first progress
    int m_nLastDone = -1;
    std::string m_strEstimate;
};
