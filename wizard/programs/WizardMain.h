#pragma once
// What both wizard programs share: options, the choice of backend and
// front end, and the run of the application object.
#include "wizard/Variant.h"

#include <functional>

class CUiBackend;

// Picks the backend and front end for the command line (windows, the
// terminal, or headless with fixed answers), runs the wizard on it and
// returns the exit code. The one place a new front end is added.
int RunWizardFrontEnd(int argc, char** argv);

int WizardMain(const CVariant& variant, const char* productVersion, const char* specialBuild, int argc,
               char** argv);

// The window run of this build: the application on the window backend,
// installed with `install` (WindowRunnerQt.cpp; WindowRunnerNone.cpp in a
// build without windows).
std::function<int(int, char**)> MakeWindowRunner(std::function<int(int, char**)> application,
                                                 std::function<void(CUiBackend&)> install);
