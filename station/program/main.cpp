// vorlane-station: upgrades many instruments at once from one PC, one lane
// (one wizard process) per serial port.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/ipc/SimulatorClient.h"
#include "station/LaneProcess.h"
#include "station/Station.h"
#include "station/StationFile.h"

namespace {

const char kHelp[] =
    "Usage: vorlane-station [options] [--file STATION.ini | --port DEVICE ...]\n"
    "Upgrades many power supplies at once, each on its own serial adapter: one\n"
    "wizard (VorlaneFyx --lane) per port, a table of every lane and a total.\n"
    "\n"
    "  --file FILE        the station file (INI, section [Station]: Lanes= ports\n"
    "                     or auto, Master=1, Slave=1,3-5, RecordFolder=DIR,\n"
    "                     Program=VorlaneFyx|VorlaneQor, Continuous=1)\n"
    "  --port DEVICE      a lane on DEVICE (repeat for more lanes)\n"
    "  --master           upgrade the master controller's application\n"
    "  --slave CH,...     upgrade the slave application on these channels\n"
    "  --record DIR       every lane's run record also into DIR\n"
    "  --lane-logs DIR    each lane's pages and summary into DIR/laneNN-PORT.txt\n"
    "  --unattended       no operator: every question takes its safe answer\n"
    "  --continuous       after a unit ends, its lane waits for the next unit to\n"
    "                     answer on the port (the one before taken away, or\n"
    "                     another serial number) and runs again; the total counts\n"
    "                     units; Ctrl+C ends the station\n"
    "  --demo N           N lanes against N simulated instruments on\n"
    "                     pseudo-terminals (qylsim-pty, power-cycling themselves);\n"
    "                     the master is upgraded unless --master/--slave say otherwise\n"
    "  --help, --version\n"
    "\n"
    "Questions of a lane (the master's power cycle, a box) are put to the operator\n"
    "one at a time; the answer goes to that lane. Ctrl+C asks once, then ends every\n"
    "lane as the wizard's Cancel does.\n"
    "\n"
    "Exit status:\n"
    "  0  every lane passed (everything asked was upgraded)\n"
    "  1  at least one lane failed (its row says why)\n"
    "  2  usage error (bad option or station file)\n"
    "  3  a wizard or a demo instrument could not be started\n"
    "  5  ended by the operator (Ctrl+C) while a unit was under way\n"
    "     (continuous mode: an end while every lane waits is 0 or 1 as above,\n"
    "     counting units)\n";

// The versions the wizard carries ("Version table: master 2.03, slave 2.00"
// of its --version), which a demo instrument then reports once upgraded.
bool CarriedVersions(const std::string& wizard, std::string& master, std::string& slave)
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
        if (line.rfind(head, 0) == 0 && comma != std::string::npos) {
            master = line.substr(head.size(), comma - head.size());
            slave = line.substr(comma + 8);
            return !master.empty() && !slave.empty();
        }
    }
    return false;
}

int Usage(const std::string& why)
{
    std::fprintf(stderr, "vorlane-station: %s\nTry 'vorlane-station --help'.\n", why.c_str());
    return STATION_USAGE;
}

}  // namespace

int main(int argc, char** argv)
{
    SStationSetup setup;
    std::string file, program = "VorlaneFyx";
    int demo = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("vorlane-station %s\n", VORLANE_VERSION);
            return 0;
        } else if (arg == "--file") {
            if (!value(file))
                return Usage("--file needs a file");
        } else if (arg == "--port") {
            if (!value(v))
                return Usage("--port needs a device");
            setup.lanes.push_back(v);
        } else if (arg == "--master") {
            setup.choice.push_back("--master");
        } else if (arg == "--slave") {
            if (!value(v))
                return Usage("--slave needs a channel list");
            setup.choice.insert(setup.choice.end(), {"--slave", v});
        } else if (arg == "--record") {
            if (!value(setup.strRecordDir))
                return Usage("--record needs a folder");
        } else if (arg == "--lane-logs") {
            if (!value(setup.strLaneLogDir))
                return Usage("--lane-logs needs a folder");
        } else if (arg == "--unattended") {
            setup.bUnattended = true;
        } else if (arg == "--continuous") {
            setup.bContinuous = true;
        } else if (arg == "--demo") {
            if (!value(v) || (demo = std::atoi(v.c_str())) < 1 || demo > 64)
                return Usage("--demo takes a number of lanes, 1 to 64");
        } else {
            return Usage("unknown argument " + arg);
        }
    }
    if (!file.empty()) {
        CStationFile station;
        std::string error;
        if (!station.Load(file, error))
            return Usage(error);
        setup.lanes.insert(setup.lanes.end(), station.lanes.begin(), station.lanes.end());
        if (setup.choice.empty()) {
            if (station.bMaster)
                setup.choice.push_back("--master");
            if (!station.strSlave.empty())
                setup.choice.insert(setup.choice.end(), {"--slave", station.strSlave});
        }
        if (setup.strRecordDir.empty())
            setup.strRecordDir = station.strRecordDir;
        program = station.strProgram;
        setup.bContinuous = setup.bContinuous || station.bContinuous;
    }
    if (demo && !setup.lanes.empty())
        return Usage("--demo brings its own lanes (no --port or Lanes= with it)");
    if (!demo && setup.lanes.empty())
        return Usage("no lanes: give --port DEVICE, a station file with Lanes=, or --demo N");
    if (setup.choice.empty()) {
        if (!demo)
            return Usage("nothing to upgrade: give --master and/or --slave (or Master=/Slave= in the file)");
        setup.choice.push_back("--master");
    }
    if (!setup.strLaneLogDir.empty())
        mkdir(setup.strLaneLogDir.c_str(), 0700);

    // The programs are the ones beside us, checked as the wizard checks its simulator.
    setup.strWizard = ExecutableDir() + "/" + program;
    if (std::string why = CSimulatorClient::SimulatorFileProblem(setup.strWizard); !why.empty()) {
        std::fprintf(stderr, "vorlane-station: the wizard %s cannot be used: %s\n", setup.strWizard.c_str(),
                     why.c_str());
        return STATION_NOT_STARTED;
    }
    std::vector<std::unique_ptr<CLaneProcess>> instruments;
    if (demo) {
        const std::string sim = ExecutableDir() + "/qylsim-pty";
        if (std::string why = CSimulatorClient::SimulatorFileProblem(sim); !why.empty()) {
            std::fprintf(stderr, "vorlane-station: %s cannot be used: %s\n", sim.c_str(), why.c_str());
            return STATION_NOT_STARTED;
        }
        // Each instrument reports what it was sent once the stream is whole,
        // as a real one does after a good upgrade.
        std::string master, slave;
        if (!CarriedVersions(setup.strWizard, master, slave)) {
            std::fprintf(stderr, "vorlane-station: %s --version names no version table\n", setup.strWizard.c_str());
            return STATION_NOT_STARTED;
        }
        for (int i = 0; i < demo; ++i) {
            auto instrument = std::make_unique<CLaneProcess>();
            std::string error;
            std::string path;
            if (instrument->Start({sim, "--auto-power-cycle", "--upgrade-master", master, "--upgrade-slave", slave},
                                  std::string(), error))
                path = instrument->ReadFirstLine(5000);
            if (path.empty() || path[0] != '/') {
                std::fprintf(stderr, "vorlane-station: demo instrument %d did not start%s%s\n", i + 1,
                             error.empty() ? "" : ": ", error.c_str());
                return STATION_NOT_STARTED;  // the ones started end with their objects
            }
            setup.lanes.push_back(path);
            instruments.push_back(std::move(instrument));
        }
    }
    CStation station(setup);
    int status = station.Run();
    for (auto& instrument : instruments) {
        instrument->Signal(SIGTERM);
        instrument->Finish(3000);
    }
    return status;
}
