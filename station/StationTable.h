#pragma once
// The station's view in a terminal: one row per lane and the total,
// redrawn in place on a terminal; plain lines otherwise (a row is printed
// when what it says changes, progress in steps of a quarter).
#include <string>
#include <vector>

class CLaneState;

class CStationTable {
public:
    explicit CStationTable(bool terminal) : m_bTerminal(terminal) {}

    // The rows as they stand (no cursor movement), the total last.
    static std::vector<std::string> Rows(const std::vector<const CLaneState*>& lanes);
    static std::string LaneRow(size_t index, const CLaneState& lane);  // row `index` (0-based)
    static std::string Total(const std::vector<const CLaneState*>& lanes, double stationSeconds);

    // Draws the table (in place on a terminal) into the returned text.
    std::string Draw(const std::vector<const CLaneState*>& lanes, double stationSeconds);
    // Before other text: the next Draw starts below it.
    void Forget() { m_nDrawn = 0; }

private:
    bool m_bTerminal;
    size_t m_nDrawn = 0;                 // rows on screen (terminal)
    std::vector<std::string> m_printed;  // last line printed per lane (plain)
};
