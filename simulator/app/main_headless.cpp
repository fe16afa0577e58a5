// QylSim without windows: the simulated instrument on the wizard's mailbox
// and its presence, until a wizard closes it or Ctrl+C. Every run is a
// headless one in this build.
#include "platform/ProgramSignals.h"
#include "simulator/app/QylSimApp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    CQylSimApp simulator;
    CQylSimApp::COptions options = CQylSimApp::ParseCommandLine(argc, argv);
    if (options.strError.empty() && !options.bHelp && !options.bVersion) {
        if (!options.bHeadless && !options.bMinimised)
            std::fprintf(stderr, "QylSim: this build has no window; running headless\n");
        options.bHeadless = true;
        CProgramSignals::Take();  // before the worker's threads start
    }
    return simulator.Run(options);
}
