#pragma once
// What both wizard programs share: options, the choice of backend and
// front end, and the run of the application object.
#include <memory>
#include <string>
#include <vector>

#include "wizard/Variant.h"

class CUiBackend;

struct CWizardOptions {
    enum EFrontEnd { FRONT_AUTO, FRONT_GUI, FRONT_HEADLESS };
    EFrontEnd frontEnd = FRONT_AUTO;
    // Headless: how every message box is answered ("ok", "yes", "no",
    // "cancel"); empty: its default button.
    std::string strAnswer;
    bool bHelp = false;
    std::string strError;  // a bad option
};

CWizardOptions ParseWizardOptions(int argc, char** argv);
bool DisplayAvailable();

// Picks the backend and front end for the options, runs the wizard on it
// and returns the exit code. The one place a new front end is added.
int RunWizardFrontEnd(const CWizardOptions& options, int argc, char** argv);

int WizardMain(const CVariant& variant, const char* productVersion, const char* specialBuild, int argc,
               char** argv);
