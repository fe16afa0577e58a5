/*
 * Shows the station in a modal dialog and drives it from a timer. Show runs the dialog,
 * OnInitDialog attaches it as the station's view and begins the lanes, and each tick steps the
 * station and redraws from its rows. Clicks reach OnCommand by control number. Ending goes from
 * OnCancel or EndRequested through EndEveryLane to Close, which waits until no lane runs. The
 * flags for asking, closing, begun and in-step keep these paths from overlapping, since messages
 * can arrive while a box is open.
 */
#include "station/StationWindow.h"

#include <algorithm>

#include "platform/Format.h"
#include "station/Station.h"
#include "station/StationFile.h"

namespace {

constexpr unsigned kStepTimer = 1;
constexpr uint32_t kStepMs = 100;  // the lanes' streams are read this often
constexpr int kWidth = 700;        // dialog units
constexpr int kTop = 34;           // the first lane's row
constexpr int kRow = 40;

// The question on one line of words: the row has room for about three.
std::string Compact(const std::string& text)
{
    // Runs of blanks shrink to one and leading ones go: a line break, "A", a tab, a line break and
    // "B" become "A B". One blank at the end may remain.
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    return out;
}

}  // namespace

// Runs before the base class is constructed, so it works from the lane count alone and not from
// members. Lane i starts at 34 + 40 * i; with two lanes the rows end at 114 and the dialog is 134
// units high.
CDialogTemplate CStationWindow::MakeTemplate(size_t lanes)
{
    CDialogTemplate t;
    const int bottom = kTop + static_cast<int>(lanes) * kRow;
    t.cx = kWidth;
    t.cy = bottom + 20;
    t.caption = Format("vorlane-station: %zu lane%s", lanes, lanes == 1 ? "" : "s");
    auto add = [&t](int id, EControlKind kind, const std::string& text, int x, int y, int cx, int cy,
                    unsigned style = 0) { t.controls.push_back(MakeControl(id, kind, text, x, y, cx, cy, style)); };
    add(IDC_ST_MASTER, EControlKind::CheckBox, "Master", 6, 4, 50, 12);
    add(IDC_ST_SLAVE_LABEL, EControlKind::StaticText, "Slave channels:", 62, 6, 56, 10, CS_NOWRAP);
    add(IDC_ST_SLAVE, EControlKind::Edit, "", 120, 4, 70, 12, CS_BORDER | CS_AUTOHSCROLL);
    add(IDC_ST_LOCK, EControlKind::StaticText, "", 198, 6, 260, 10, CS_NOWRAP);
    add(IDC_ST_STATUS, EControlKind::StaticText, "", 462, 6, 232, 10, CS_NOWRAP | CS_RIGHT);
    add(IDC_STATIC, EControlKind::StaticText, "Lane, port and adapter", 6, 22, 120, 10, CS_NOWRAP);
    add(IDC_STATIC, EControlKind::StaticText, "Instrument", 130, 22, 88, 10, CS_NOWRAP);
    add(IDC_STATIC, EControlKind::StaticText, "Step", 222, 22, 120, 10, CS_NOWRAP);
    add(IDC_STATIC, EControlKind::StaticText, "Result", 346, 22, 60, 10, CS_NOWRAP | CS_CENTER);
    add(IDC_STATIC, EControlKind::StaticText, "Cause, or what the lane asks", 410, 22, 284, 10, CS_NOWRAP);
    for (size_t i = 0; i < lanes; ++i) {
        const int y = kTop + static_cast<int>(i) * kRow;
        add(LaneControl(i, LANE_PORT), EControlKind::StaticText, "", 6, y, 120, 20, CS_SELECTABLE);
        add(LaneControl(i, LANE_UNIT), EControlKind::StaticText, "", 130, y, 88, 20, CS_SELECTABLE);
        add(LaneControl(i, LANE_STEP), EControlKind::StaticText, "", 222, y, 120, 10, CS_NOWRAP);
        add(LaneControl(i, LANE_BAR), EControlKind::ProgressBar, "", 222, y + 11, 120, 8, CS_HIDDEN);
        add(LaneControl(i, LANE_ESTIMATE), EControlKind::StaticText, "", 222, y + 21, 120, 10, CS_NOWRAP);
        add(LaneControl(i, LANE_VERDICT), EControlKind::StaticText, "", 346, y, 60, 22, CS_LARGE | CS_CENTER);
        add(LaneControl(i, LANE_STARTSTOP), EControlKind::PushButton, "Stop", 351, y + 25, 50, 12);
        add(LaneControl(i, LANE_TEXT), EControlKind::StaticText, "", 410, y, 284, 25, CS_SELECTABLE);
        // Every lane gets all its answer buttons now, hidden, and Refresh shows as many as the
        // question needs. Adding k to LANE_ANSWER1 relies on the answer parts having consecutive
        // numbers.
        for (int k = 0; k < kMaxAnswers; ++k)
            add(LaneControl(i, static_cast<EStationLanePart>(LANE_ANSWER1 + k)), EControlKind::PushButton, "",
                410 + k * 60, y + 25, 56, 12, CS_HIDDEN);
    }
    add(IDC_ST_TOTAL, EControlKind::StaticText, "", 6, bottom + 4, 560, 10, CS_NOWRAP);
    add(IDCANCEL, EControlKind::PushButton, "Close", 644, bottom + 2, 50, 14);
    return t;
}

CStationWindow::CStationWindow(CStation& station, bool locked)
    : CDialog(MakeTemplate(station.LaneCount())), m_station(station), m_bLocked(locked)
{
    SetWindowText(Template().caption);
    // One slot per lane from the start, because Refresh and OnCommand index this by lane.
    m_answers.resize(station.LaneCount());
}

int CStationWindow::Show(CStation& station, bool locked)
{
    CStationWindow window(station, locked);
    window.DoModal();
    // A negative status is handed on as STATION_NOT_STARTED, the same value a failed Begin sets.
    return window.ExitStatus() >= 0 ? window.ExitStatus() : STATION_NOT_STARTED;
}

bool CStationWindow::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The choice is an argument list of the kind TakeChoice builds, so the controls open with what
    // the lanes are about to run with.
    const std::vector<std::string>& choice = m_station.Choice();
    CheckDlgButton(IDC_ST_MASTER, std::find(choice.begin(), choice.end(), "--master") != choice.end());
    // Stopping one short keeps choice[i + 1] in range; a "--slave" with nothing after it is
    // ignored.
    for (size_t i = 0; i + 1 < choice.size(); ++i)
        if (choice[i] == "--slave")
            SetDlgItemText(IDC_ST_SLAVE, choice[i + 1]);
    SetDlgItemText(IDC_ST_LOCK, m_bLocked ? "Locked by the station file: lanes and what to upgrade stay as they are."
                                          : "Applies to lanes started from now on.");
    m_station.SetView(this);
    m_bBegun = m_station.Begin();
    if (!m_bBegun) {
        m_nExit = STATION_NOT_STARTED;
        EndDialog(IDCANCEL);
        return true;
    }
    Refresh();
    // Started only after Begin succeeded and the first Refresh has filled the rows.
    SetTimer(kStepTimer, kStepMs);
    return true;
}

void CStationWindow::OnTimer(unsigned id)
{
    // A tick that arrives while Step is still running is dropped, as are ticks before the station
    // has begun or after the dialog has ended.
    if (id != kStepTimer || m_bInStep || !m_bBegun || IsEnded())
        return;
    m_bInStep = true;
    m_station.Step(0);
    m_bInStep = false;
    Refresh();
    // Every lane ended as Cancel does (asked here, or a request to end): the window goes with them.
    if ((m_bClosing || m_station.Cancelling()) && !m_station.Running())
        Close();
}

// Redraws every control from one snapshot of the rows, so it can follow any change without being
// told what changed. Each row's nIndex must be below the lane count given to the constructor, as
// it selects both the controls and the slot in m_answers.
void CStationWindow::Refresh()
{
    const std::vector<SLaneRow> rows = m_station.Rows();
    // The lock and an ending station freeze the choice and the Start/Stop buttons. The answer
    // buttons do not depend on this, so a lane's question can still be answered.
    const bool changeable = !m_bLocked && !m_station.Cancelling();
    for (const SLaneRow& row : rows) {
        const size_t i = row.nIndex;
        SetDlgItemText(LaneControl(i, LANE_PORT), Format("%zu  %s\n%s", i + 1, row.strPort.c_str(),
                                                         row.strAdapter.c_str()));
        SetDlgItemText(LaneControl(i, LANE_UNIT), row.strModel.empty() ? "" : row.strModel + "\n" + row.strSerial);
        const bool running = row.eResult == CLaneState::EResult::Running;
        SetDlgItemText(LaneControl(i, LANE_STEP), running ? (row.bAsking ? "asks the operator" : row.strStep)
                                                          : "done");
        CControl* bar = GetDlgItem(LaneControl(i, LANE_BAR));
        bar->ShowWindow(running && row.nPercent >= 0 ? SW_SHOW : SW_HIDE);
        // Before the first progress nPercent is -1: the bar is hidden and its position held at 0.
        bar->SetPos(std::max(row.nPercent, 0));
        SetDlgItemText(LaneControl(i, LANE_ESTIMATE),
                       !running || row.nPercent < 0 ? ""
                       : row.nEstimate >= 0         ? Format("%d %%, about %d s left", row.nPercent, row.nEstimate)
                                                    : Format("%d %%", row.nPercent));
        CControl* verdict = GetDlgItem(LaneControl(i, LANE_VERDICT));
        verdict->SetWindowText(row.strVerdict);
        verdict->SetTone(row.eResult == CLaneState::EResult::Pass   ? EControlTone::Good
                         : row.eResult == CLaneState::EResult::Fail ? EControlTone::Bad
                                                                    : EControlTone::Plain);
        SetDlgItemText(LaneControl(i, LANE_TEXT), row.bAsking                                  ? Compact(row.strQuestion)
                                                  : row.eResult == CLaneState::EResult::Fail ? row.strCause
                                                  : !row.strLastUnit.empty()                 ? "last unit: " + row.strLastUnit
                                                                                             : "");
        // Replaced at every redraw, so once a question has gone, a late click on its button finds
        // no entry and sends nothing.
        m_answers[i] = row.bAsking ? row.answers : std::vector<SLaneAnswer>();
        for (int k = 0; k < kMaxAnswers; ++k) {
            CControl* button = GetDlgItem(LaneControl(i, static_cast<EStationLanePart>(LANE_ANSWER1 + k)));
            // With two answers the buttons 0 and 1 show and the others hide. Answers past
            // kMaxAnswers get no button.
            const bool shown = k < static_cast<int>(m_answers[i].size());
            if (shown)
                button->SetWindowText(m_answers[i][static_cast<size_t>(k)].strLabel);
            button->ShowWindow(shown ? SW_SHOW : SW_HIDE);
        }
        CControl* startStop = GetDlgItem(LaneControl(i, LANE_STARTSTOP));
        startStop->SetWindowText(running ? "Stop" : "Start");
        startStop->EnableWindow(changeable);
    }
    for (int id : {IDC_ST_MASTER, IDC_ST_SLAVE_LABEL, IDC_ST_SLAVE})
        EnableDlgItem(id, changeable);
    SetDlgItemText(IDC_ST_STATUS, m_station.Cancelling() ? "Ending every lane as Cancel does..." : "");
    SetDlgItemText(IDC_ST_TOTAL, m_station.Total().Text());
}

// Builds the argument list for lanes started from now on: Master ticked and "1, 3-5" typed give
// --master --slave 1,3-5. A refused list or an empty choice is explained in a box and returns
// false, and the station keeps the choice it had.
bool CStationWindow::TakeChoice()
{
    std::vector<std::string> choice;
    if (IsDlgButtonChecked(IDC_ST_MASTER) == BST_CHECKED)
        choice.push_back("--master");
    std::string slave = GetDlgItemText(IDC_ST_SLAVE);
    slave.erase(std::remove(slave.begin(), slave.end(), ' '), slave.end());
    if (!slave.empty()) {
        if (std::string why = CStationFile::ChannelListProblem(slave); !why.empty()) {
            MessageBox("Slave channels: " + why + ". Give channel numbers from 1 to 31, e.g. 1,3-5.", "",
                       MB_OK | MB_ICONWARNING);
            return false;
        }
        choice.insert(choice.end(), {"--slave", slave});
    }
    if (choice.empty()) {
        MessageBox("Nothing to upgrade: tick Master or give slave channels.", "", MB_OK | MB_ICONWARNING);
        return false;
    }
    m_station.SetChoice(choice);
    return true;
}

bool CStationWindow::OnCommand(int id)
{
    if (id < kLaneBase)
        return false;
    // Undoes the numbering of the lane controls: the quotient is the lane, counted from 0, and the
    // remainder the part. This holds as long as every part number is below kLaneStride.
    const size_t lane = static_cast<size_t>((id - kLaneBase) / kLaneStride);
    const int part = (id - kLaneBase) % kLaneStride;
    if (lane >= m_answers.size())
        return false;
    if (part >= LANE_ANSWER1 && part < LANE_ANSWER1 + kMaxAnswers) {
        const size_t k = static_cast<size_t>(part - LANE_ANSWER1);
        // What goes to the lane is the answer's strReply, not the label on the button. The bound
        // covers a question that was withdrawn in the meantime.
        if (k < m_answers[lane].size())
            m_station.Answer(lane, m_answers[lane][k].strReply);
    } else if (part == LANE_STARTSTOP && !m_bLocked && !m_station.Cancelling()) {
        // The rows are read afresh because the lane may have ended since the button was last
        // drawn; the click then acts on its present state. A lane starts only if TakeChoice
        // accepted the controls.
        const std::vector<SLaneRow> rows = m_station.Rows();
        if (rows[lane].eResult == CLaneState::EResult::Running)
            m_station.StopLane(lane);
        else if (TakeChoice())
            m_station.StartLane(lane);
    }
    Refresh();
    return true;
}

void CStationWindow::OnCancel()
{
    if (m_bAsking || m_bClosing)
        return;  // asked already; the window closes once the lanes have ended
    // With nothing running there is nothing to lose, so the window closes without a question.
    if (!m_bBegun || !m_station.Running()) {
        Close();
        return;
    }
    // The box handles messages while it is open, so ticks and EndRequested can still come in. The
    // flag stops a second box and tells EndRequested to end the lanes at once.
    m_bAsking = true;
    const int answer = MessageBox("End every lane? Each one ends as the wizard's Cancel does, and its record says so.",
                                  "", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    m_bAsking = false;
    // A request during the question may have set m_bClosing already; the lanes are ending then,
    // and a No comes too late.
    if (answer != IDYES && !m_bClosing)
        return;
    m_bClosing = true;
    m_station.EndEveryLane();
    Refresh();
    // If the lanes need longer to end, OnTimer closes the window once the last one has.
    if (!m_station.Running())
        Close();
}

// A first request takes the same path as the Close button: OnCancel asks, closes at once when no
// lane runs, or does nothing when the lanes are already ending.
void CStationWindow::EndRequested()
{
    if (m_bAsking) {
        // A second request while the question is open ends them, as a second
        // Ctrl+C does in the terminal (the window closes once they have ended).
        m_bClosing = true;
        m_station.EndEveryLane();
        return;
    }
    // From inside the station's step: the question comes after it.
    PostToSelf([this] { OnCancel(); });
}

void CStationWindow::Close()
{
    // OnCancel and OnTimer can both get here for the same ending; the second call has to do
    // nothing.
    if (IsEnded())
        return;
    KillTimer(kStepTimer);
    // End belongs to a Begin that succeeded. Clearing the flag afterwards keeps End from being
    // called twice and makes OnTimer ignore a tick still on its way.
    if (m_bBegun) {
        m_nExit = m_station.End();
        m_station.SetView(nullptr);
        m_bBegun = false;
    }
    EndDialog(IDCANCEL);
}
