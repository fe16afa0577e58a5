// vorlane-station: upgrades many instruments at once from one PC, one lane
// (one wizard process) per serial port.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/ipc/SimulatorClient.h"
#include "program/StationWindowRunner.h"
#include "station/DemoInstruments.h"
#include "station/Station.h"
#include "station/StationFile.h"

namespace {

// The numbers under "Exit status" are a promise to scripts: a change to the STATION_ values or to
// what returns them needs a change here too.
const char kHelp[] =
    "Usage: vorlane-station [options] [--file STATION.ini | --port DEVICE ...]\n"
    "Upgrades many power supplies at once, each on its own serial adapter: one\n"
    "wizard (VorlaneFyx --lane) per port, a view of every lane and a total. With a\n"
    "display the station opens its window; with --headless, or where no display\n"
    "exists (Linux: neither DISPLAY nor WAYLAND_DISPLAY set; Windows: no desktop\n"
    "session), a table in the terminal.\n"
    "\n"
    "  --file FILE        the station file (INI, section [Station]: Lanes= ports\n"
    "                     or auto, Master=1, Slave=1,3-5, RecordFolder=DIR,\n"
    "                     Program=VorlaneFyx|VorlaneQor, Continuous=1, Locked=1:\n"
    "                     the window may not change what to upgrade nor stop or\n"
    "                     start lanes)\n"
    "  --port DEVICE      a lane on DEVICE (repeat for more lanes)\n"
    "  --master           upgrade the master controller's application\n"
    "  --slave CH,...     upgrade the slave application on these channels\n"
    "  --record DIR       every lane's run record also into DIR\n"
    "  --lane-logs DIR    each lane's pages and summary into DIR/laneNN-PORT.txt\n"
    "  --unattended       no operator: every question takes its safe answer\n"
    "  --headless         the table in the terminal, also where a display exists\n"
    "  --continuous       after a unit ends, its lane waits for the next unit to\n"
    "                     answer on the port (the one before taken away, or\n"
    "                     another serial number) and runs again; the total counts\n"
    "                     units; Ctrl+C ends the station\n"
    "  --demo N           N lanes against N simulated instruments on\n"
    "                     pseudo-terminals (qylsim-pty, power-cycling themselves;\n"
    "                     Linux: Windows has no pseudo-terminals);\n"
    "                     the master is upgraded unless --master/--slave say otherwise\n"
    "  --help, --version\n"
    "\n"
    "Questions of a lane (the master's power cycle, a box) are put to the operator\n"
    "(in the terminal one at a time; in the window in the lane's row, with its\n"
    "answer buttons); the answer goes to that lane. Ctrl+C, or closing the window,\n"
    "asks once, then ends every lane as the wizard's Cancel does.\n"
    "\n"
    "Exit status:\n"
    "  0  every lane passed (everything asked was upgraded)\n"
    "  1  at least one lane failed (its row says why)\n"
    "  2  usage error (bad option or station file)\n"
    "  3  a wizard or a demo instrument could not be started\n"
    "  5  ended by the operator (Ctrl+C, or the window closed) while a unit was\n"
    "     under way (continuous mode: an end while every lane waits is 0 or 1 as\n"
    "     above, counting units)\n";

// Gives the reason on stderr and hands back the exit status, so that main can end with a plain
// return Usage(...) from any depth of its checks.
int Usage(const std::string& why)
{
    std::fprintf(stderr, "vorlane-station: %s\nTry 'vorlane-station --help'.\n", why.c_str());
    return STATION_USAGE;
}

}  // namespace

// The steps run from cheap to costly: the arguments, then the station file, then the checks on the
// merged setup, then the programs on disk, and the demo instruments last. A usage error is thus
// reported before any process is started.
int main(int argc, char** argv)
{
    SStationSetup setup;
    std::string file, program = "VorlaneFyx";
    int demo = 0;
    bool headless = false, locked = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the following argument as the option's value and moves i past it, so the loop
        // doesn't read it again as an option. It is taken as it stands, even when it begins with
        // dashes: "--file --headless" names a file called "--headless". At the last argument it
        // returns false and leaves both out and i alone.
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
            // Each --port adds a lane, in the order given; the same device twice isn't noticed
            // here.
            setup.lanes.push_back(v);
        } else if (arg == "--master") {
            setup.choice.push_back("--master");
        } else if (arg == "--slave") {
            if (!value(v))
                return Usage("--slave needs a channel list");
            // A bad list ends here as a usage error instead of reaching the lanes.
            if (std::string why = CStationFile::ChannelListProblem(v); !why.empty())
                return Usage("--slave " + v + ": " + why);
            // The choice is kept as separate words in command-line form: "--master --slave 1,3-5"
            // becomes the three entries "--master", "--slave" and "1,3-5". An option and its list
            // must stay next to each other.
            setup.choice.insert(setup.choice.end(), {"--slave", v});
        } else if (arg == "--record") {
            if (!value(setup.strRecordDir))
                return Usage("--record needs a folder");
        } else if (arg == "--lane-logs") {
            if (!value(setup.strLaneLogDir))
                return Usage("--lane-logs needs a folder");
        } else if (arg == "--unattended") {
            setup.bUnattended = true;
        } else if (arg == "--headless") {
            headless = true;
        } else if (arg == "--continuous") {
            setup.bContinuous = true;
        } else if (arg == "--demo") {
            // atoi gives 0 for text that doesn't start with a number, so "--demo abc" fails the
            // lower bound. The range also keeps demo non-zero once the option was given, and the
            // later tests read zero as "no demo".
            if (!value(v) || (demo = std::atoi(v.c_str())) < 1 || demo > 64)
                return Usage("--demo takes a number of lanes, 1 to 64");
        } else {
            return Usage("unknown argument " + arg);
        }
    }
    // Read only after all options are known, so the command line has the same precedence wherever
    // --file stands in it.
    if (!file.empty()) {
        CStationFile station;
        std::string error;
        if (!station.Load(file, error))
            return Usage(error);
        // Lanes add up: the file's ports follow those given with --port.
        setup.lanes.insert(setup.lanes.end(), station.lanes.begin(), station.lanes.end());
        // The choice is replaced as a whole, not merged: with Master=1 in the file and "--slave 2"
        // on the command line, only slave channel 2 is upgraded.
        if (setup.choice.empty()) {
            if (station.bMaster)
                setup.choice.push_back("--master");
            if (!station.strSlave.empty())
                setup.choice.insert(setup.choice.end(), {"--slave", station.strSlave});
        }
        // The command line's folder wins; the file's is used only when none was given.
        if (setup.strRecordDir.empty())
            setup.strRecordDir = station.strRecordDir;
        // The program and the lock can be set only by a station file. Without one, the lanes run
        // VorlaneFyx and the window is unlocked.
        program = station.strProgram;
        locked = station.bLocked;
        // Either side can switch this on, and neither can switch it off again.
        setup.bContinuous = setup.bContinuous || station.bContinuous;
    }
    // The demo's ports later replace the whole lane list, so ports named by the user would be
    // dropped silently. The test stands after the file's merge to catch Lanes= as well.
    if (demo && !setup.lanes.empty())
        return Usage("--demo brings its own lanes (no --port or Lanes= with it)");
    if (!demo && setup.lanes.empty())
        return Usage("no lanes: give --port DEVICE, a station file with Lanes=, or --demo N");
    // Real instruments are upgraded only by an explicit choice; the simulated ones fall back to
    // the master.
    if (setup.choice.empty()) {
        if (!demo)
            return Usage("nothing to upgrade: give --master and/or --slave (or Master=/Slave= in the file)");
        setup.choice.push_back("--master");
    }
    // The lanes' logs go where the wizard's own would: a folder another user
    // could steer is refused.
    if (!setup.strLaneLogDir.empty())
        if (std::string why = PreparePrivateFolder(setup.strLaneLogDir); !why.empty())
            return Usage("the lanes' log folder " + setup.strLaneLogDir + " cannot be used: " + why);

    // The programs are the ones beside us, checked as the wizard checks its simulator.
    setup.strWizard = JoinPath(ExecutableDir(), ProgramFileName(program));
    // Checked once before any lane exists, so an unusable wizard gives one message and its own
    // exit status rather than a failure in each lane.
    if (std::string why = CSimulatorClient::SimulatorFileProblem(setup.strWizard); !why.empty()) {
        std::fprintf(stderr, "vorlane-station: the wizard %s cannot be used: %s\n", setup.strWizard.c_str(),
                     why.c_str());
        return STATION_NOT_STARTED;
    }
    // Declared outside the if and before the station: it lives until main returns and is destroyed
    // after the station, whose lanes use its ports.
    CDemoInstruments instruments;
    if (demo) {
        const std::string sim = JoinPath(ExecutableDir(), ProgramFileName("qylsim-pty"));
        if (std::string why = CSimulatorClient::SimulatorFileProblem(sim); !why.empty()) {
            std::fprintf(stderr, "vorlane-station: %s cannot be used: %s\n", sim.c_str(), why.c_str());
            return STATION_NOT_STARTED;
        }
        std::string error;
        if (!instruments.Start(demo, setup.strWizard, sim, error)) {
            std::fprintf(stderr, "vorlane-station: %s\n", error.c_str());
            return STATION_NOT_STARTED;
        }
        // The ports are known only once the instruments have started, and they must be in the
        // setup before the station is built from it.
        setup.lanes = instruments.Ports();
    }
    CStation station(setup);
    // --headless is tested first, so it wins even where a display exists. Both paths return the
    // station's exit status; the lock matters only to the window.
    if (!headless && StationWindowBuilt() && DisplayAvailable())
        return RunStationWindow(argc, argv, station, locked);
    return station.Run();
}
