#include "programs/WizardMain.h"

#include <cstdio>

// A build without windows (Windows until its own window backend comes): the
// wizard runs in the terminal only.
std::function<int(int, char**)> MakeWindowRunner(std::function<int(int, char**)>, std::function<void(CUiBackend&)>)
{
    return [](int, char** args) {
        std::fprintf(stderr, "%s: this build has no windows; run it in a terminal with --headless\n",
                     args && args[0] ? args[0] : "wizard");
        return 2;
    };
}
