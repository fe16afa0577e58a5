/*
 * Turns lane states into the values that views display, so that wording and figures are worked out
 * in one place. LaneRow copies one lane's state, StationTotal adds up the units, and AdapterName
 * picks a short name for a port. Nothing is kept between calls: a row is a snapshot and has to be
 * made again to follow its lane.
 */
#include "station/StationView.h"

#include "platform/Format.h"
#include "transport/PortIdentity.h"

std::string SStationTotal::Text() const
{
    // A negative figure means there is none yet and prints as "-". The temporary strings behind
    // c_str() live until the whole Format call is done.
    return Format("Total: %d passed, %d failed, %d running%s; yield %s; time per unit %s; station %.1f s", nPassed,
                  nFailed, nRunning, nWaiting ? Format(", %d waiting", nWaiting).c_str() : "", dYield >= 0 ? Format("%.0f %%", dYield).c_str() : "-",
                  dUnitSeconds >= 0 ? Format("%.1f s", dUnitSeconds).c_str() : "-", dStationSeconds);
}

std::string AdapterName(const CPortIdentity& id)
{
    // The sources are tried in a fixed order and the first one filled wins. Only the part after
    // the last slash is kept; without a slash, rfind gives npos and adding 1 wraps to 0, which
    // keeps the whole name.
    if (!id.strById.empty())
        return id.strById.substr(id.strById.rfind('/') + 1);
    if (!id.strUsbVendor.empty())
        return "USB " + id.strUsbVendor + ":" + id.strUsbProduct + (id.strUsbSerial.empty() ? "" : " " + id.strUsbSerial);
    if (!id.strFriendlyName.empty())
        return id.strFriendlyName;
    if (id.strDevice.rfind("/dev/pts/", 0) == 0)
        return "pseudo-terminal";
    return std::string();
}

SLaneRow LaneRow(size_t index, const CLaneState& lane, const std::string& adapter)
{
    SLaneRow row;
    row.nIndex = index;
    row.strPort = lane.Port();
    row.strAdapter = adapter;
    row.strModel = lane.Model();
    row.strSerial = lane.Serial();
    row.strStep = lane.Step();
    row.nPercent = lane.Percent();
    row.nEstimate = lane.EstimateSeconds();
    row.eResult = lane.Result();
    if (row.eResult == CLaneState::EResult::Pass)
        row.strVerdict = "PASS";
    else if (row.eResult == CLaneState::EResult::Fail)
        row.strVerdict = "FAIL";
    row.strCause = lane.Cause();
    row.bWaiting = lane.Waiting();
    row.strLastUnit = lane.LastUnit();
    // A question counts only while the lane runs, so an ended lane offers no answers.
    row.bAsking = lane.Asking() && row.eResult == CLaneState::EResult::Running;
    if (row.bAsking) {
        row.strQuestion = lane.AskText();
        row.answers = lane.AskAnswers();
    }
    return row;
}

SStationTotal StationTotal(const std::vector<const CLaneState*>& units, double stationSeconds)
{
    SStationTotal total;
    total.dStationSeconds = stationSeconds;
    double unitSeconds = 0;
    // Units, not lanes: a continuous lane ends many (it counts them itself).
    for (const CLaneState* unit : units) {
        total.nPassed += unit->UnitsPassed();
        total.nFailed += unit->UnitsFailed();
        unitSeconds += unit->PassedSeconds();
        // A waiting lane also has the result Running; it is counted in one of the two figures, not
        // both.
        if (unit->Result() == CLaneState::EResult::Running)
            ++(unit->Waiting() ? total.nWaiting : total.nRunning);
    }
    // 3 passed and 1 failed give 75. With no unit ended the yield stays -1, and nothing is divided
    // by zero.
    if (total.nPassed + total.nFailed)
        total.dYield = 100.0 * total.nPassed / (total.nPassed + total.nFailed);
    if (total.nPassed)
        total.dUnitSeconds = unitSeconds / total.nPassed;
    return total;
}
