/*
 * Formats lane rows and the total as text for a terminal or a plain log. Row makes one line out of
 * a lane's result; Draw either repaints the whole block over the one before or, without a
 * terminal, returns just the rows whose text changed. Draw remembers the height of the last block
 * and the last text of each row, so its output has to be written in the order it was made.
 */
#include "station/StationTable.h"

#include "platform/Format.h"

namespace {

std::string Fit(const std::string& text, size_t width)
{
    // The result is exactly `width` bytes long, which keeps the columns aligned: "abcdef" at width
    // 4 becomes "abc~".
    if (text.size() <= width)
        return text + std::string(width - text.size(), ' ');
    return width > 1 ? text.substr(0, width - 1) + "~" : text.substr(0, width);
}

std::string Row(const SLaneRow& lane, bool plain)
{
    std::string state;
    switch (lane.eResult) {
    case CLaneState::EResult::Pass:
        state = lane.strVerdict;
        break;
    case CLaneState::EResult::Fail:
        state = lane.strVerdict + ": " + lane.strCause;
        break;
    case CLaneState::EResult::NoUnit:
        state = lane.strCause.empty() ? "no unit" : "no unit: " + lane.strCause;
        if (!lane.strLastUnit.empty())
            state += " (last " + lane.strLastUnit + ")";
        break;
    default:
        state = lane.bAsking ? "asks the operator" : lane.strStep;
        if (lane.bWaiting && !lane.strLastUnit.empty())
            state += " (last " + lane.strLastUnit + ")";
        if (lane.nPercent >= 0) {
            // Integer division rounds down to a quarter, 60 becoming 50, so progress within a
            // quarter does not change a plain row.
            int shown = plain ? lane.nPercent / 25 * 25 : lane.nPercent;
            state += Format(" %3d%%", shown);
            if (!plain && lane.nEstimate >= 0)
                state += Format(" ~%ds left", lane.nEstimate);
        }
    }
    std::string unit = lane.strModel.empty() ? "" : lane.strModel + " " + lane.strSerial;
    return Format("%2zu  %s %s %s", lane.nIndex + 1, Fit(lane.strPort, 18).c_str(), Fit(unit, 22).c_str(),
                  state.c_str());
}

}  // namespace

std::vector<std::string> CStationTable::Rows(const std::vector<SLaneRow>& lanes)
{
    std::vector<std::string> rows;
    for (const SLaneRow& lane : lanes)
        rows.push_back(Row(lane, false));
    return rows;
}

std::string CStationTable::Draw(const std::vector<SLaneRow>& lanes, const SStationTotal& total)
{
    std::string out;
    if (m_bTerminal) {
        // Skipped before the first block, as terminals take a move of 0 rows as 1.
        if (m_nDrawn)
            out += Format("\033[%zuA", m_nDrawn);
        std::vector<std::string> rows = Rows(lanes);
        rows.push_back(total.Text());
        // Each row erases the rest of its line, or a shorter text would leave the tail of the
        // older one.
        for (const std::string& r : rows)
            out += "\r" + r + "\033[K\n";
        m_nDrawn = rows.size();
        return out;
    }
    // New slots are empty, so a lane's row is printed at its first Draw.
    m_printed.resize(lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i) {
        std::string row = Row(lanes[i], true);
        if (row != m_printed[i]) {
            m_printed[i] = row;
            out += row + "\n";
        }
    }
    return out;
}
