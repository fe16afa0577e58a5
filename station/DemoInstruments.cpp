/*
 * Runs one simulator process per lane and keeps each process and its terminal path at the same
 * index of two lists. Start first asks the wizard program for its versions, passes them to each
 * simulator it launches, and takes that simulator's first output line as the port. Stop ends the
 * processes and empties both lists.
 */
#include "station/DemoInstruments.h"

#include <csignal>

#include "platform/Format.h"
#include "station/LaneProcess.h"

CDemoInstruments::CDemoInstruments() = default;

CDemoInstruments::~CDemoInstruments()
{
    Stop();
}

bool CDemoInstruments::CarriedVersions(const std::string& wizard, std::string& master, std::string& slave)
{
    CLaneProcess version;
    std::string error;
    if (!version.Start({wizard, "--version"}, std::string(), error))
        return false;
    std::vector<std::string> lines = version.ReadToEnd(5000);
    version.Finish(2000);
    const std::string head = "Version table: master ";
    for (const std::string& line : lines) {
        size_t comma = line.find(", slave ");
        // For "Version table: master 2.03, slave 2.00" head has 22 characters and the comma is at
        // 26, so master is the 4 characters from 22, and slave starts 8 later, at 34.
        if (line.rfind(head, 0) == 0 && comma != std::string::npos) {
            master = line.substr(head.size(), comma - head.size());
            slave = line.substr(comma + 8);
            return !master.empty() && !slave.empty();
        }
    }
    return false;
}

bool CDemoInstruments::Start(int count, const std::string& wizard, const std::string& simulator, std::string& error)
{
    std::string master, slave;
    if (!CarriedVersions(wizard, master, slave)) {
        error = wizard + " --version names no version table";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        auto instrument = std::make_unique<CLaneProcess>();
        std::string why, path;
        if (instrument->Start({simulator, "--auto-power-cycle", "--upgrade-master", master, "--upgrade-slave", slave},
                              std::string(), why))
            path = instrument->ReadFirstLine(5000);
        // On failure the local pointer ends this instrument; it never enters the lists.
        if (path.empty() || path[0] != '/') {
            error = Format("demo instrument %d did not start%s%s", i + 1, why.empty() ? "" : ": ", why.c_str());
            return false;  // the ones started end with this object
        }
        m_ports.push_back(path);
        m_instruments.push_back(std::move(instrument));
    }
    return true;
}

void CDemoInstruments::Stop()
{
    for (auto& instrument : m_instruments) {
        instrument->Signal(SIGTERM);
        instrument->Finish(3000);
    }
    m_instruments.clear();
    m_ports.clear();
}
