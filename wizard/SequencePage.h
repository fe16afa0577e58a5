#pragma once
// Base of the pages that work through their own sequence with the link
// engine: a 100 ms Run timer steps it, a reply overdue ends it, and in
// unattended mode a successful end presses Next by itself 3 s later.
#include "ui/PropertyPageEx.h"

#include <cstddef>
#include <string>

// One step's enumerator and its name, for the log.
struct CStepName {
    int nStep;
    const char* pszName;
};
#define VORLANE_STEP(step) \
    CStepName { step, #step }
// The name of `step` in `names`; "?" for a number that is no step.
const char* FindStepName(const CStepName* names, size_t count, int step);

class CSequencePage : public CPropertyPageEx {
public:
    static constexpr unsigned kRunTimer = 1;      // 100 ms
    static constexpr unsigned kAdvanceTimer = 2;  // 3000 ms, one shot (unattended)

    CSequencePage(const CDialogTemplate& tmpl, const std::string& headerTitle);

    void DoDataExchange(CDataExchange* pDX) override;
    void OnTimer(unsigned id) override;

    int Step() const { return m_nStep; }
    int InProgress() const { return m_bInProgress; }
    // The sequence ran to its successful end since the page was shown.
    bool Completed() const { return m_bCompleted; }
    // A reply stayed overdue: the sequence stopped with the time-out text.
    bool LinkLost() const { return m_bLinkLost; }
    // For a cancel: where the sequence stood (log), and what the operator
    // can do next with the instrument left so (window and help).
    virtual std::string CancelPlace() const;
    // Where the sequence stands, as the log shows it: "step 8
    // (STEP_AWAIT_SLAVE_VERSION)".
    std::string StepText() const;
    // The enumerator's name of a step of this page (its EStep).
    virtual const char* StepName(int step) const = 0;
    virtual std::string CancelAdvice() const = 0;

protected:
    virtual void RunStep() = 0;
    // A reply overdue: the sequence stops with the time-out text.
    virtual void OnLinkLost();
    // The line was just held for the quit question: the page shows where
    // it stands (the last tick may be a record behind).
    virtual void ShowHeldState() {}

    void StartSequence();                   // step 0 on the Run timer
    void Fail(const std::string& text);     // stops the sequence, appends text
    void Append(const std::string& text);
    void Replace(const std::string& text);
    // Cancel while the sequence runs asks string 28 with No as default;
    // otherwise `idleQuestion`. True lets the wizard close.
    bool AskCancel(const std::string& idleQuestion);
    // When the finish page comes next, Next reads "&Finish", Cancel goes and
    // Next is the default button. Returns whether that is so.
    bool OfferFinish();
    // The sequence ended well: unattended, the Advance timer; otherwise Next
    // enabled as the default button (`postNext` also posts Next as the only
    // wizard button). Stops the Run timer.
    void EndSequence(bool postNext = false);

    CControl* m_pText = nullptr;  // 1006
    int m_nStep = 0;
    int m_bInProgress = 0;
    bool m_bCompleted = false;
    bool m_bLinkLost = false;
    // The quit question is open, or was answered Yes: the sequence holds still.
    bool m_bHeld = false;
};
