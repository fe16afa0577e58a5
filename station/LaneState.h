#pragma once
// What the station knows of one lane, from its progress stream: the
// instrument (model and serial) as soon as it answered, the step, the
// progress and its estimate, the question it waits on, and at the end PASS
// or FAIL with the cause. In continuous mode a lane runs unit after unit:
// the units it ended are counted, the row shows the one at hand.
#include <chrono>
#include <string>
#include <vector>

// One answer a lane's question offers, as its ask event gives it: the
// button's label, the line the lane reads for it, and whether Enter takes it.
struct SLaneAnswer {
    std::string strLabel;
    std::string strReply;
    bool bDefault = false;
};

class CLaneState {
public:
    // NoUnit: the lane ended while it waited for a unit (no run, no unit).
    enum class EResult { Running, Pass, Fail, NoUnit };

    explicit CLaneState(std::string port) : m_strPort(std::move(port)) {}

    // One line of the stream; false when it is no event (kept as a note).
    bool Apply(const std::string& line);
    // The lane's process ended with `status`; a stream without its "end"
    // (a crash, a kill) is a failure with that cause.
    void Ended(int status);
    // Continuous mode: the unit that ended is counted, the row starts
    // afresh for the next one (the lane's process is started again).
    void NextUnit();
    // The lane's wizard was started to wait for its unit.
    void AwaitUnit();

    const std::string& Port() const { return m_strPort; }
    const std::string& Step() const { return m_strStep; }
    int Percent() const { return m_nPercent; }
    int EstimateSeconds() const { return m_nEstimate; }  // -1: none yet
    EResult Result() const { return m_eResult; }
    const std::string& Cause() const { return m_strCause; }
    const std::string& Model() const { return m_strModel; }
    const std::string& Serial() const { return m_strSerial; }
    bool EndSeen() const { return m_bEndSeen; }
    double Seconds() const;  // since the unit's run began, or its whole run
    bool Waiting() const { return m_bWaiting; }  // for the next unit to answer
    // Units ended so far (the one at hand too, once it ended).
    int UnitsPassed() const { return m_nPassed + (m_eResult == EResult::Pass ? 1 : 0); }
    int UnitsFailed() const { return m_nFailed + (m_eResult == EResult::Fail ? 1 : 0); }
    double PassedSeconds() const { return m_dPassedSeconds + (m_eResult == EResult::Pass ? Seconds() : 0.0); }
    // The result of the unit before this one ("" for none), as the row says it.
    const std::string& LastUnit() const { return m_strLastUnit; }

    // A question waits for the operator's line.
    bool Asking() const { return m_bAsking; }
    const std::string& AskText() const { return m_strAskText; }  // the question alone
    const std::string& AskPrompt() const { return m_strAskPrompt; }
    // What may be answered; never empty while asking (Enter, the lane's
    // default, when the event offered nothing).
    const std::vector<SLaneAnswer>& AskAnswers() const { return m_askAnswers; }
    void Answered() { m_bAsking = false; }

private:
    std::string m_strPort;
    std::string m_strStep = "starting";
    int m_nPercent = -1;
    int m_nEstimate = -1;
    EResult m_eResult = EResult::Running;
    std::string m_strCause;
    std::string m_strModel;
    std::string m_strSerial;
    bool m_bEndSeen = false;
    int m_nExit = -1;
    bool m_bAsking = false;
    std::string m_strAskText;
    std::string m_strAskPrompt;
    std::vector<SLaneAnswer> m_askAnswers;
    bool m_bWaiting = false;
    int m_nPassed = 0;
    int m_nFailed = 0;
    double m_dPassedSeconds = 0;
    std::string m_strLastUnit;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_end{};
};
