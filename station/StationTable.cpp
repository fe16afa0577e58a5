#include "station/StationTable.h"

#include "platform/Format.h"
#include "station/LaneState.h"

namespace {

std::string Fit(const std::string& text, size_t width)
{
    if (text.size() <= width)
        return text + std::string(width - text.size(), ' ');
    return width > 1 ? text.substr(0, width - 1) + "~" : text.substr(0, width);
}

std::string Row(size_t index, const CLaneState& lane, bool plain)
{
    std::string state;
    switch (lane.Result()) {
    case CLaneState::EResult::Pass:
        state = "PASS";
        break;
    case CLaneState::EResult::Fail:
        state = "FAIL: " + lane.Cause();
        break;
    case CLaneState::EResult::NoUnit:
        state = lane.Cause().empty() ? "no unit" : "no unit: " + lane.Cause();
        if (!lane.LastUnit().empty())
            state += " (last " + lane.LastUnit() + ")";
        break;
    default:
        state = lane.Asking() ? "asks the operator" : lane.Step();
        if (lane.Waiting() && !lane.LastUnit().empty())
            state += " (last " + lane.LastUnit() + ")";
        if (lane.Percent() >= 0) {
            int shown = plain ? lane.Percent() / 25 * 25 : lane.Percent();
            state += Format(" %3d%%", shown);
            if (!plain && lane.EstimateSeconds() >= 0)
                state += Format(" ~%ds left", lane.EstimateSeconds());
        }
    }
    std::string unit = lane.Model().empty() ? "" : lane.Model() + " " + lane.Serial();
    return Format("%2zu  %s %s %s", index + 1, Fit(lane.Port(), 18).c_str(), Fit(unit, 22).c_str(), state.c_str());
}

}  // namespace

std::string CStationTable::LaneRow(size_t index, const CLaneState& lane) { return Row(index, lane, false); }

std::vector<std::string> CStationTable::Rows(const std::vector<const CLaneState*>& lanes)
{
    std::vector<std::string> rows;
    for (size_t i = 0; i < lanes.size(); ++i)
        rows.push_back(Row(i, *lanes[i], false));
    return rows;
}

std::string CStationTable::Total(const std::vector<const CLaneState*>& lanes, double stationSeconds)
{
    // Units, not lanes: a continuous lane ends many.
    int passed = 0, failed = 0, running = 0, waiting = 0;
    double unitSeconds = 0;
    for (const CLaneState* lane : lanes) {
        passed += lane->UnitsPassed();
        failed += lane->UnitsFailed();
        unitSeconds += lane->PassedSeconds();
        if (lane->Result() == CLaneState::EResult::Running)
            ++(lane->Waiting() ? waiting : running);
    }
    const int done = passed + failed;
    return Format("Total: %d passed, %d failed, %d running%s; yield %s; time per unit %s; station %.1f s", passed,
                  failed, running, waiting ? Format(", %d waiting", waiting).c_str() : "",
                  done ? Format("%.0f %%", 100.0 * passed / done).c_str() : "-",
                  passed ? Format("%.1f s", unitSeconds / passed).c_str() : "-", stationSeconds);
}

std::string CStationTable::Draw(const std::vector<const CLaneState*>& lanes, double stationSeconds)
{
    std::string out;
    if (m_bTerminal) {
        if (m_nDrawn)
            out += Format("\033[%zuA", m_nDrawn);
        std::vector<std::string> rows = Rows(lanes);
        rows.push_back(Total(lanes, stationSeconds));
        for (const std::string& r : rows)
            out += "\r" + r + "\033[K\n";
        m_nDrawn = rows.size();
        return out;
    }
    m_printed.resize(lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i) {
        std::string row = Row(i, *lanes[i], true);
        if (row != m_printed[i]) {
            m_printed[i] = row;
            out += row + "\n";
        }
    }
    return out;
}
