#include "programs/WizardMain.h"

#include <cstdio>

#include "platform/InstallLayout.h"
#include "platform/Process.h"
#include "ui/UiDefs.h"
#include "ui/headless/HeadlessBackend.h"
#include "wizard/RunRecorder.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardApp.h"
#include "wizard/terminal/TerminalFrontEnd.h"

namespace {

// Headless with nobody driving the pages (--answer): prints each message
// box and answers it as the option says.
class CPrintingHeadlessBackend : public CHeadlessBackend {
public:
    explicit CPrintingHeadlessBackend(const std::string& answer)
    {
        SetMessageBoxAnswerer([answer](const CMessageBoxInfo& info) {
            std::printf("[message] %s\n", info.text.c_str());
            std::fflush(stdout);
            int wanted = 0;
            if (answer == "ok")
                wanted = IDOK;
            else if (answer == "yes")
                wanted = IDYES;
            else if (answer == "no")
                wanted = IDNO;
            else if (answer == "cancel")
                wanted = IDCANCEL;
            // An unknown answer leaves wanted at 0 and takes the box's default, as does an answer
            // the box does not offer: "yes" gives IDYES to a Yes/No question, but a box with only
            // OK gets its default.
            return wanted && info.Allows(wanted) ? wanted : info.DefaultAnswer();
        });
    }

    void BringToFront() override
    {
        std::printf("[front] another start asked for the wizard\n");
        std::fflush(stdout);
        CHeadlessBackend::BringToFront();
    }
};

CWizardApp& App()
{
    static CWizardApp app;
    return app;
}

void Install(CUiBackend& backend)
{
    // Beside the program in the build tree, under share/vorlane when installed.
    std::string help = FindDataPath("help");
    // When no data path is found, the help folder beside the executable is used.
    backend.SetHelpDirectory(help.empty() ? ExecutableDir() + "/help" : help);
    backend.SetApplicationTitle(Variant().pszName);
    SetUiBackend(&backend);
}

}  // namespace

int RunWizardFrontEnd(int argc, char** argv)
{
    CWizardRunners runners;
    runners.application = [](int n, char** args) { return App().Run(n, args); };
    runners.install = [](CUiBackend& backend) { Install(backend); };
    auto windows = MakeWindowRunner(runners.application, runners.install);
    // A window run's record is judged from what its pages did.
    runners.windows = [windows](int n, char** args) {
        RunRecorder().SetFrontEnd("window");
        int code = windows(n, args);
        RunRecorder().End(code);
        return code;
    };
    runners.passive = [](const std::string& answer, int n, char** args) {
        RunRecorder().SetFrontEnd("passive");
        CPrintingHeadlessBackend backend(answer);
        Install(backend);
        int code = App().Run(n, args);
        SetUiBackend(nullptr);
        if (backend.HasError()) {
            std::fprintf(stderr, "%s: %s\n", Variant().pszName, backend.Error().c_str());
            code = code ? code : 2;
            RunRecorder().End(code, "failed", "The wizard stopped: " + backend.Error());
            return code;
        }
        RunRecorder().End(code);
        return code;
    };
    return RunWizardCommandLine(argc, argv, Variant().pszName, runners);
}

int WizardMain(const CVariant& variant, const char* productVersion, const char* specialBuild, int argc,
               char** argv)
{
    // Set before the front end starts, because the titles and the pages read both.
    SetVariant(variant);
    CVersionBlock::Set(productVersion, specialBuild);
    return RunWizardFrontEnd(argc, argv);
}
