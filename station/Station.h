#pragma once
// The station: one wizard process per lane, each followed through its
// progress stream; questions go to the operator one at a time and the
// answer back to that lane's standard input; a table shows them all. A lane
// that fails, hangs up or crashes ends in its own row and nowhere else.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "station/LaneProcess.h"
#include "station/LaneState.h"
#include "station/StationTable.h"
#include "station/StationView.h"

class CStationEvents;

// Exit statuses of vorlane-station (listed in --help).
enum EStationExit : int {
    STATION_ALL_PASSED = 0,
    STATION_SOME_FAILED = 1,   // at least one lane did not pass
    STATION_USAGE = 2,         // bad command line or station file
    STATION_NOT_STARTED = 3,   // a wizard or demo instrument could not start
    STATION_CANCELLED = 5,     // ended by the operator (Ctrl+C)
};

struct SStationSetup {
    std::string strWizard;               // the lane program's path
    std::vector<std::string> lanes;      // device paths
    std::vector<std::string> choice;     // --master, --slave LIST
    std::string strRecordDir;            // --record DIR for every lane
    std::string strLaneLogDir;           // each lane's standard error there (empty: discarded)
    bool bUnattended = false;            // nobody answers: lanes take the safe answers
    // After a unit ends, its lane waits for the next one and runs again,
    // until the operator ends the station.
    bool bContinuous = false;
};

class CStation {
public:
    explicit CStation(SStationSetup setup);
    ~CStation();

    // Runs every lane to its end in the terminal; the exit status.
    int Run();

    // The same in steps, for a view with an event loop of its own: Begin
    // starts the lanes (false: the station cannot wait for them), each
    // Step waits up to `waitMs` for them and is false once none runs,
    // End gives the exit status.
    bool Begin();
    bool Step(int waitMs);
    int End();

    // A view (a window) takes the questions, the picture and Ctrl+C's
    // question from the terminal. Set before Begin.
    void SetView(CStationView* view) { m_pView = view; }
    std::vector<SLaneRow> Rows() const;
    SStationTotal Total() const;
    bool Running() const;
    bool Cancelling() const { return m_bCancelling; }
    // The operator's answer to lane `lane`'s question (a line of its input).
    void Answer(size_t lane, const std::string& line);
    // Ends every lane as the wizard's Cancel does.
    void EndEveryLane() { CancelAll(); }
    // One lane: Stop ends it as Cancel does; Start runs the next unit on an
    // ended lane with the choice as it stands then.
    void StopLane(size_t lane);
    bool StartLane(size_t lane);
    size_t LaneCount() const { return m_setup.lanes.size(); }
    const std::vector<std::string>& Choice() const { return m_setup.choice; }
    void SetChoice(std::vector<std::string> choice) { m_setup.choice = std::move(choice); }


private:
    struct SLane {
        CLaneState state;
        std::unique_ptr<CLaneProcess> process;
        bool bDone = false;
        bool bKilled = false;  // past its grace: ended, its end not yet collected
        std::string strAdapter;
        std::chrono::steady_clock::time_point stopAt = std::chrono::steady_clock::time_point::max();
        std::string strLastSerial;  // of the unit before (continuous mode)
    };

    bool StartLanes();
    bool Launch(size_t lane);
    void Stop(SLane& lane);
    // Continuous mode: a lane whose unit ended with `status` runs again for the next.
    void NextUnit(size_t lane, int status);
    void Pump(int waitMs);
    void OperatorInput();
    void AskNext();
    void CancelAll();
    void Redraw(bool force);
    void Print(const std::string& text);
    std::vector<const CLaneState*> States() const;

    std::unique_ptr<CStationEvents> m_pEvents;  // from Begin to End
    CStationView* m_pView = nullptr;
    SStationSetup m_setup;
    std::vector<SLane> m_lanes;
    std::vector<CLaneState> m_ended;  // units of lanes started again
    bool m_bAllStarted = true;
    bool m_bTerminal = false;
    CStationTable m_table;
    std::chrono::steady_clock::time_point m_lastDraw{};
    bool m_bInputTerminal = false;
    bool m_bCancelling = false;
    bool m_bCutShort = false;     // the operator's end stopped a unit under way
    bool m_bConfirming = false;   // "end every lane?" is on screen
    int m_nAsking = -1;           // lane whose question is on screen
    bool m_bInputEnded = false;
    std::string m_strInput;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};
