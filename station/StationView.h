#pragma once
// What every view of the station shows, read from the lanes' states: a row
// per lane (port and adapter, instrument, step, progress and estimate,
// verdict and cause, the question waiting with its answers) and the total.
// The terminal table and the window both draw these, and a window tells the
// station what the operator did through CStationView.
#include <string>
#include <vector>

#include "station/LaneState.h"

struct CPortIdentity;

struct SLaneRow {
    size_t nIndex = 0;             // 0 is lane 1
    std::string strPort;
    std::string strAdapter;        // what the port is ("USB 0403:6001 A10K3XYZ"), or empty
    std::string strModel;          // the instrument's, once known
    std::string strSerial;
    std::string strStep;
    int nPercent = -1;             // -1: no bar yet
    int nEstimate = -1;            // seconds left, -1: none yet
    CLaneState::EResult eResult = CLaneState::EResult::Running;
    std::string strVerdict;        // "PASS", "FAIL" or empty while it runs
    std::string strCause;          // why it failed
    bool bWaiting = false;         // for the next unit to answer (continuous mode)
    std::string strLastUnit;       // the unit before on this lane ("A10K PASS"), or empty
    bool bAsking = false;
    std::string strQuestion;       // the question; its answers beside it
    std::vector<SLaneAnswer> answers;
};

struct SStationTotal {
    int nPassed = 0;
    int nFailed = 0;
    int nRunning = 0;
    int nWaiting = 0;              // lanes waiting for their next unit
    double dYield = -1;            // percent of the ended units that passed; -1: none ended
    double dUnitSeconds = -1;      // mean time of a passed unit; -1: none passed
    double dStationSeconds = 0;

    // "Total: 2 passed, 0 failed, 0 running; yield 100 %; time per unit 46.0 s; station 46.2 s"
    // (", 1 waiting" after the running ones when lanes wait for a unit)
    std::string Text() const;
};

SLaneRow LaneRow(size_t index, const CLaneState& lane, const std::string& adapter);
// Over every unit the station ran (a lane started again is a new unit).
SStationTotal StationTotal(const std::vector<const CLaneState*>& units, double stationSeconds);
// A short name of the adapter behind a port, empty when the system tells nothing.
std::string AdapterName(const CPortIdentity& id);

// What a view does for the station: the station calls it when Ctrl+C (or a
// request to end) arrives while a view is attached; a view asks the
// operator once and then calls CStation::EndEveryLane.
class CStationView {
public:
    virtual ~CStationView() = default;
    virtual void EndRequested() = 0;
};
