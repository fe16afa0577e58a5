#pragma once
// A wizard program's command line: --help, --version and usage errors,
// then the sheet either in windows or in the terminal, where the same pages
// run on the headless backend with an operator that takes its choices from
// the options (or asks), and the run ends with a status and its summary.
#include <functional>
#include <string>

#include "wizard/terminal/TerminalIo.h"
#include "wizard/terminal/TerminalOptions.h"

class CUiBackend;

struct CWizardRunners {
    // The application's whole run (start-up, sheet, end) with its own
    // arguments; returns its exit code.
    std::function<int(int, char**)> application;
    // Puts the program's backend in place (help folder, title, install).
    std::function<void(CUiBackend&)> install;
    // A window run; returns the exit code.
    std::function<int(int, char**)> windows;
    // --answer: headless with message boxes answered so and nobody driving.
    std::function<int(const std::string&, int, char**)> passive;
};

class CTerminalFrontEnd {
public:
    CTerminalFrontEnd(const CTerminalOptions& options, CTerminalIo& io) : m_options(options), m_io(io) {}
    // Runs the application on a headless backend with the terminal
    // operator; returns the exit status (ETerminalExit).
    int Run(const CWizardRunners& runners, int argc, char** argv);

private:
    const CTerminalOptions& m_options;
    CTerminalIo& m_io;
};

// What main does: parse, help, version, then the run that is wanted.
int RunWizardCommandLine(int argc, char** argv, const std::string& program, const CWizardRunners& runners);
