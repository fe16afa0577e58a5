/*
 * Reads the [Station] section of an INI file into the object's fields and checks the values. Load
 * assigns the fields first and gathers the fault in one string, then decides between success and
 * an error that begins with the path, so the fields are already overwritten when a value is
 * refused. The static helpers need no object; the window checks a typed channel list with
 * ChannelListProblem too.
 */
#include "station/StationFile.h"

#include "foundation/ChannelList.h"
#include "foundation/IniFile.h"
#include "transport/ComDevices.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace {

const char kSection[] = "Station";

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t");
    // Text of blanks alone has no first character to keep and becomes empty.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool Flag(CIniFile& ini, const char* name, bool def, std::string& error)
{
    std::string v = Trim(ini.GetValue(kSection, name, def ? "1" : "0"));
    if (v == "1" || v == "yes" || v == "true")
        return true;
    // An empty value counts as off, even where `def` is true; only an unknown word sets `error`
    // and falls back to `def`.
    if (v == "0" || v == "no" || v == "false" || v.empty())
        return false;
    error = std::string(name) + "=" + v + ": give 1 or 0";
    return def;
}

}  // namespace

std::vector<std::string> CStationFile::WizardPrograms()
{
    // The build's variants list names them (cmake/Variants.cmake).
    std::vector<std::string> programs;
    std::istringstream list(VORLANE_WIZARD_PROGRAMS);
    for (std::string program; list >> program;)
        programs.push_back(program);
    return programs;
}

std::string CStationFile::ChannelListProblem(const std::string& list)
{
    // The parsed channels are dropped; only the reason for a refusal is wanted.
    std::array<unsigned char, 31> channels{};
    std::string why;
    return ParseChannelList(list, channels, why) ? std::string() : why;
}

std::vector<std::string> CStationFile::SplitLanes(const std::string& text, const std::vector<std::string>& found)
{
    std::vector<std::string> lanes;
    size_t pos = 0;
    // "auto, /dev/ttyS0," with one adapter /dev/ttyUSB0 found gives /dev/ttyUSB0 and /dev/ttyS0.
    // The empty item after the last comma is dropped, and a device named twice stays twice.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item = Trim(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (item == "auto")
            lanes.insert(lanes.end(), found.begin(), found.end());
        else if (!item.empty())
            lanes.push_back(item);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return lanes;
}

bool CStationFile::Load(const std::string& path, std::string& error)
{
    CIniFile ini(path);
    if (!ini.ReadFile()) {
        error = path + ": " + ini.GetLastError();
        return false;
    }
    if (ini.GetNumValues(kSection) < 0) {
        error = path + ": no [Station] section";
        return false;
    }
    std::string why;
    lanes = SplitLanes(ini.GetValue(kSection, "Lanes", ""), DefaultComDevices(""));
    bMaster = Flag(ini, "Master", false, why);
    strSlave = Trim(ini.GetValue(kSection, "Slave", ""));
    strRecordDir = Trim(ini.GetValue(kSection, "RecordFolder", ""));
    strProgram = Trim(ini.GetValue(kSection, "Program", "VorlaneFyx"));
    bContinuous = Flag(ini, "Continuous", false, why);
    bLocked = Flag(ini, "Locked", false, why);
    // An empty Slave means no channels, so it is not parsed. This check and the one on Program run
    // only while no earlier fault is held.
    if (std::string list = strSlave.empty() ? std::string() : ChannelListProblem(strSlave); why.empty() && !list.empty())
        why = "Slave=" + strSlave + ": " + list;
    const std::vector<std::string> programs = WizardPrograms();
    if (why.empty() && std::find(programs.begin(), programs.end(), strProgram) == programs.end()) {
        why = "Program=" + strProgram + ": give ";
        // Three programs A, B and C read "A, B or C".
        for (size_t i = 0; i < programs.size(); ++i)
            why += (i == 0 ? "" : i + 1 == programs.size() ? " or " : ", ") + programs[i];
    }
    if (!why.empty()) {
        error = path + ": " + why;
        return false;
    }
    return true;
}
