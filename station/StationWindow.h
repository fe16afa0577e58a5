#pragma once
// The station in a window, drawn by whichever backend the program installs
// (Qt on Linux; the Win32 backend shows the same window on Windows): a row
// per lane with its port and adapter, instrument, step, progress and
// estimate, a large PASS or FAIL with the cause, and the lane's question
// with its answer buttons; the total below. Closing asks once, then ends
// every lane as Cancel does and closes when they have ended.
//
// A station file's lock keeps the operator from changing what to upgrade
// and from stopping or starting lanes; unlocked, each lane has Stop (as
// Cancel) and, once ended, Start (the next unit, with the choice shown).
#include <string>
#include <vector>

#include "ui/Dialog.h"
#include "station/StationView.h"

class CStation;

// Control ids (lane n's controls are kLaneBase + n * kLaneStride + the part).
enum : int {
    IDC_ST_MASTER = 100,
    IDC_ST_SLAVE_LABEL = 101,
    IDC_ST_SLAVE = 102,
    IDC_ST_LOCK = 103,
    IDC_ST_STATUS = 104,
    IDC_ST_TOTAL = 105,
};
enum EStationLanePart : int {
    LANE_PORT = 0,
    LANE_UNIT,
    LANE_STEP,
    LANE_BAR,
    LANE_ESTIMATE,
    LANE_VERDICT,
    LANE_TEXT,      // the cause, or the question
    LANE_ANSWER1,   // up to kMaxAnswers answer buttons
    LANE_ANSWER2,
    LANE_ANSWER3,
    LANE_STARTSTOP,
};
constexpr int kLaneBase = 1000;
constexpr int kLaneStride = 20;
constexpr int kMaxAnswers = 3;
inline int LaneControl(size_t lane, EStationLanePart part)
{
    return kLaneBase + static_cast<int>(lane) * kLaneStride + part;
}

class CStationWindow : public CDialog, public CStationView {
public:
    // `station` is begun by the window when it opens; `locked` from the station file.
    CStationWindow(CStation& station, bool locked);
    // Shows the station in its window on the installed backend until the
    // operator closes it; the station's exit status.
    static int Show(CStation& station, bool locked);

    bool OnInitDialog() override;
    void OnTimer(unsigned id) override;
    bool OnCommand(int id) override;
    void OnCancel() override;  // the close box, Escape, Close
    void EndRequested() override;

    // The station's exit status once the window closed.
    int ExitStatus() const { return m_nExit; }

private:
    static CDialogTemplate MakeTemplate(size_t lanes);
    void Refresh();
    bool TakeChoice();  // the choice shown into the station; false (and why) when it is not one
    void Close();

    CStation& m_station;
    bool m_bLocked;
    bool m_bBegun = false;
    bool m_bInStep = false;
    bool m_bAsking = false;   // the end question is open
    bool m_bClosing = false;  // every lane is ending; the window closes after them
    int m_nExit = -1;
    std::vector<std::vector<SLaneAnswer>> m_answers;  // per lane, as the buttons show them
};
