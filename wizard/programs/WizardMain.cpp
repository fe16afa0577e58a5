#include "programs/WizardMain.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Process.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "platform/ui/qt/QtBackend.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardApp.h"

namespace {

// Headless without a terminal front end: prints what a window would show
// and answers message boxes as the options say.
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
    backend.SetHelpDirectory(ExecutableDir() + "/help");
    backend.SetApplicationTitle(Variant().pszName);
    SetUiBackend(&backend);
}

}  // namespace

bool DisplayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v)
            return true;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform;
}

CWizardOptions ParseWizardOptions(int argc, char** argv)
{
    CWizardOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--gui")
            o.frontEnd = CWizardOptions::FRONT_GUI;
        else if (a == "--headless")
            o.frontEnd = CWizardOptions::FRONT_HEADLESS;
        else if (a.rfind("--answer=", 0) == 0) {
            o.strAnswer = a.substr(9);
            if (o.strAnswer != "ok" && o.strAnswer != "yes" && o.strAnswer != "no" && o.strAnswer != "cancel")
                o.strError = "--answer takes ok, yes, no or cancel";
        } else if (a == "--help" || a == "-h")
            o.bHelp = true;
        else if (a.rfind("--", 0) == 0)
            o.strError = "unknown option " + a;
    }
    return o;
}

int RunWizardFrontEnd(const CWizardOptions& options, int argc, char** argv)
{
    bool gui = options.frontEnd == CWizardOptions::FRONT_GUI ||
               (options.frontEnd == CWizardOptions::FRONT_AUTO && DisplayAvailable());
    if (gui) {
        QApplication qapp(argc, argv);
        CQtBackend backend;
        Install(backend);
        int code = App().Run(argc, argv);
        SetUiBackend(nullptr);
        return code;
    }
    CPrintingHeadlessBackend backend(options.strAnswer);
    Install(backend);
    int code = App().Run(argc, argv);
    SetUiBackend(nullptr);
    if (backend.HasError()) {
        std::fprintf(stderr, "%s: %s\n", Variant().pszName, backend.Error().c_str());
        return code ? code : 2;
    }
    return code;
}

int WizardMain(const CVariant& variant, const char* productVersion, const char* specialBuild, int argc,
               char** argv)
{
    SetVariant(variant);
    CVersionBlock::Set(productVersion, specialBuild);
    CWizardOptions options = ParseWizardOptions(argc, argv);
    if (options.bHelp || !options.strError.empty()) {
        FILE* out = options.bHelp ? stdout : stderr;
        if (!options.strError.empty())
            std::fprintf(out, "%s: %s\n", variant.pszName, options.strError.c_str());
        std::fprintf(out,
                     "Usage: %s [--gui | --headless] [--answer=ok|yes|no|cancel]\n"
                     "  --gui       windows (the default when a display is available)\n"
                     "  --headless  no windows\n"
                     "  --answer    headless: how message boxes are answered (default: their default button)\n",
                     variant.pszName);
        return options.bHelp ? 0 : 2;
    }
    return RunWizardFrontEnd(options, argc, argv);
}
