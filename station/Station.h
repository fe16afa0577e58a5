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

    // Runs every lane to its end; the exit status.
    int Run();


private:
    struct SLane {
        CLaneState state;
        std::unique_ptr<CLaneProcess> process;
        bool bDone = false;
        std::string strLastSerial;  // of the unit before (continuous mode)
    };

    bool StartLanes();
    bool StartLane(size_t index);
    void Pump(int waitMs);
    void OperatorInput();
    void AskNext();
    void CancelAll();
    void Redraw(bool force);
    void Print(const std::string& text);
    std::vector<const CLaneState*> States() const;

    CStationEvents* m_pEvents = nullptr;  // while Run runs
    SStationSetup m_setup;
    std::vector<SLane> m_lanes;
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
