#include "station/StationView.h"

#include <cctype>
#include <cstdlib>

#include "platform/Format.h"
#include "transport/PortIdentity.h"

namespace {

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "  2) No" or "  1) Yes [default]": the item's number and label.
bool ListItem(const std::string& line, int& number, std::string& label)
{
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at])))
        return false;
    char* end = nullptr;
    long n = std::strtol(line.c_str() + at, &end, 10);
    if (!end || end[0] != ')' || end[1] != ' ' || n < 1)
        return false;
    number = static_cast<int>(n);
    label = Trim(end + 2);
    if (EndsWith(label, " [default]"))
        label.erase(label.size() - 10);
    return !label.empty();
}

}  // namespace

std::string SStationTotal::Text() const
{
    return Format("Total: %d passed, %d failed, %d running%s; yield %s; time per unit %s; station %.1f s", nPassed,
                  nFailed, nRunning, nWaiting ? Format(", %d waiting", nWaiting).c_str() : "", dYield >= 0 ? Format("%.0f %%", dYield).c_str() : "-",
                  dUnitSeconds >= 0 ? Format("%.1f s", dUnitSeconds).c_str() : "-", dStationSeconds);
}

std::vector<SLaneAnswer> LaneAnswers(const std::string& prompt, const std::string& text, std::string& question)
{
    question = Trim(text);
    if (EndsWith(prompt, "[Y/n]: ") || EndsWith(prompt, "[y/N]: "))
        return {{"Yes", "y"}, {"No", "n"}};
    // The list of answers closes the text; the lane takes an item's number.
    std::vector<std::string> lines;
    for (size_t pos = 0; pos <= question.size();) {
        size_t nl = question.find('\n', pos);
        lines.push_back(question.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    std::vector<SLaneAnswer> answers;
    size_t first = lines.size();
    for (int number; first > 0; --first) {
        std::string label;
        if (!ListItem(lines[first - 1], number, label))
            break;
        answers.insert(answers.begin(), {label, std::to_string(number)});
    }
    if (answers.empty())
        return {{"OK", ""}};  // Enter: the lane's default
    std::string rest;
    for (size_t i = 0; i < first; ++i)
        rest += (i ? "\n" : "") + lines[i];
    question = Trim(rest);
    return answers;
}

std::string AdapterName(const CPortIdentity& id)
{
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
    row.bAsking = lane.Asking() && row.eResult == CLaneState::EResult::Running;
    if (row.bAsking)
        row.answers = LaneAnswers(lane.AskPrompt(), lane.AskText(), row.strQuestion);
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
        if (unit->Result() == CLaneState::EResult::Running)
            ++(unit->Waiting() ? total.nWaiting : total.nRunning);
    }
    if (total.nPassed + total.nFailed)
        total.dYield = 100.0 * total.nPassed / (total.nPassed + total.nFailed);
    if (total.nPassed)
        total.dUnitSeconds = unitSeconds / total.nPassed;
    return total;
}
