#include "simulator/app/QylSimApp.h"

#include "platform/ipc/InstanceNames.h"
#include "platform/ipc/WizardWatch.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/ProgramSignals.h"
#include "ui/UiBackend.h"
#include "simulator/app/MailboxEngine.h"
#include "simulator/app/PtyEngine.h"
#include "simulator/app/QylSimDlg.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
std::atomic<bool> g_bStopHeadless{false};
// Set with the flag: the headless loop ends at once, not at its next look.
CEvent g_headlessStopEvent(true);

void StopHeadlessRun()
{
    g_bStopHeadless = true;
    g_headlessStopEvent.Set();
}
}  // namespace

CQylSimApp::COptions CQylSimApp::ParseCommandLine(int argc, const char* const* argv)
{
    COptions o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--minimised") || !std::strcmp(a, "--minimized"))
            o.bMinimised = true;
        else if (!std::strcmp(a, "--headless"))
            o.bHeadless = true;
        else if (!std::strcmp(a, "--pty"))
            o.bPty = true;
        else if (!std::strcmp(a, "--auto-power-cycle"))
            o.bAutoPowerCycle = true;
        else if (!std::strcmp(a, "--link")) {
            if (i + 1 >= argc || !argv[i + 1][0]) {
                o.strError = "--link needs a path";
                return o;
            }
            o.strLink = argv[++i];
        } else if (!std::strncmp(a, "--link=", 7) && a[7])
            o.strLink = a + 7;
        else if (!std::strcmp(a, "--screenshots")) {
            if (i + 1 >= argc || !argv[i + 1][0]) {
                o.strError = "--screenshots needs a folder";
                return o;
            }
            o.strScreenshots = argv[++i];
        }
        else if (!std::strcmp(a, "--wizard-pipe")) {
            char* end = nullptr;
            const long fd = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            if (i + 1 >= argc || !argv[i + 1][0] || *end || fd < 0 || fd > 1000000) {
                o.strError = std::string("--wizard-pipe needs ") + CWizardWatch::ArgumentName();
                return o;
            }
            o.nWizardPipe = static_cast<int>(fd);
            ++i;
        } else if (!std::strcmp(a, "--upgrade-master") || !std::strcmp(a, "--upgrade-slave")) {
            if (i + 1 >= argc || !CSimQylWnd::IsVersionText(argv[i + 1])) {
                o.strError = std::string(a) + " needs a version such as 2.03";
                return o;
            }
            (a[10] == 'm' ? o.strUpgradeMaster : o.strUpgradeSlave) = argv[++i];
        } else if (!std::strcmp(a, "--trace"))
            o.bTrace = true;
        else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h"))
            o.bHelp = true;
        else if (!std::strcmp(a, "--version"))
            o.bVersion = true;
        else {
            o.strError = std::string("unknown option: ") + a;
            return o;
        }
    }
    if (!o.bPty && (!o.strLink.empty() || o.bAutoPowerCycle))
        o.strError = "--link and --auto-power-cycle go with --pty";
    return o;
}

std::string CQylSimApp::Usage()
{
    return std::string("Usage: QylSim [--minimised | --headless] [--pty [--link PATH] [--auto-power-cycle]]\n"
           "       QylSim --help | --version\n"
           "Plays a Qor instrument for the Tarvell flash download wizard.\n"
           "  --minimised         start with the window minimised (as the wizard starts it)\n"
           "  --headless          no window: the instrument and its presence only, until a\n"
           "                      wizard closes it or Ctrl+C (as a wizard in a terminal\n"
           "                      starts it)\n"
           "  --pty               serve a pseudo-terminal instead of the wizard's mailbox\n"
           "  --link PATH         also make PATH a symbolic link to that terminal\n"
           "  --auto-power-cycle  switch the instrument off and on when its boot loader is\n"
           "                      asked for, as an operator would\n"
           "  --upgrade-master V  the version (e.g. 2.03) the identity reports once a whole\n"
           "                      master image came in (the wizard passes the one it\n"
           "                      carries; without it an upgrade changes nothing)\n"
           "  --upgrade-slave V   the version a slave channel runs after its stream\n"
           "                      (the identity's slave field reports CH 01's)\n"
           "  --trace             report on stdout when the window is up, restored, closed\n") +
           CWizardWatch::UsageLines() +
           "  --screenshots DIR   save pictures of the window and the About box into DIR,\n"
           "                      then end (documentation and tests)\n"
           "Only one simulator runs per user: a second start brings the first one to the\n"
           "front and ends.\n";
}

std::string CQylSimApp::VersionText() { return "QylSim Version 1.0\n"; }

int CQylSimApp::Run(const COptions& options)
{
    if (!options.strError.empty()) {
        std::fprintf(stderr, "QylSim: %s\n%s", options.strError.c_str(), Usage().c_str());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (options.bVersion) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }

    switch (m_presence.Claim()) {
    case CSimulatorPresence::CLAIM_FIRST:
        break;
    case CSimulatorPresence::CLAIM_RESTORED:
        return 0;
    case CSimulatorPresence::CLAIM_UNREACHED:
        std::fprintf(stderr, "QylSim: another simulator runs but did not answer\n");
        return 0;
    case CSimulatorPresence::CLAIM_FAILED:
        std::fprintf(stderr, "QylSim: %s\n", m_presence.Error().c_str());
        return 1;
    }

    // Given up on every way out, as the event handle was closed at exit.
    struct CRelease {
        CSimulatorPresence& presence;
        ~CRelease() { presence.Release(); }
    } release{m_presence};

    std::string error;
    std::unique_ptr<ISimEngine> engine;
    if (m_factory)
        engine = m_factory(options, error);
    else if (!options.bPty)
        engine = std::make_unique<CMailboxEngine>(options.strUpgradeMaster, options.strUpgradeSlave);
    else {
        CSimPtyService::SOptions pty;
        pty.strLinkPath = options.strLink;
        pty.bAutoPowerCycle = options.bAutoPowerCycle;
        pty.strUpgradeMaster = options.strUpgradeMaster;
        pty.strUpgradeSlave = options.strUpgradeSlave;
        engine = std::make_unique<CPtyEngine>(pty);
    }
    if (!engine) {
        std::fprintf(stderr, "QylSim: %s\n", error.c_str());
        return 1;
    }
    if (!engine->Start()) {
        std::fprintf(stderr, "QylSim: %s\n", engine->Failure().c_str());
        return 1;
    }
    if (options.bPty) {
        // Scripts and the operator need the terminal's name to open it.
        std::printf("QylSim: instrument on %s\n", engine->LineDescription().c_str());
        std::fflush(stdout);
    }
    if (options.bHeadless) {
        int rc = RunHeadless(*engine, options);
        engine->Stop();
        return rc;
    }
    int result;
    {
        CQylSimDlg dlg(&m_presence, engine.get(), options.bMinimised);
        if (options.bTrace)
            dlg.SetTrace([](const std::string& what) {
                std::printf("QylSim: %s\n", what.c_str());
                std::fflush(stdout);
            });
        if (m_hook)
            m_hook(dlg);
        // Gone before the window: it posts to the window from its thread.
        CWizardWatch watch;
        if (options.nWizardPipe >= 0 &&
            !watch.Start(options.nWizardPipe, [&dlg] { dlg.OnRegMsgRestoreApp(kSimulatorClose, 0); }))
            std::fprintf(stderr, "QylSim: --wizard-pipe %d cannot be watched; the simulator stays\n", options.nWizardPipe);
        result = dlg.DoModal();
    }
    engine->Stop();
    return result < 0 ? 1 : 0;
}

void CQylSimApp::StopHeadless() { StopHeadlessRun(); }

int CQylSimApp::RunHeadless(ISimEngine& engine, const COptions& options)
{
    (void)engine;
    auto trace = [&](const char* what) {
        if (options.bTrace) {
            std::printf("QylSim: %s\n", what);
            std::fflush(stdout);
        }
    };
    g_bStopHeadless = false;
    g_headlessStopEvent.Reset();
    // A stop from outside (Ctrl+C, SIGTERM) ends the run as a close does;
    // it reaches us when main took the signals.
    std::thread([] {
        CProgramSignals::Wait();
        StopHeadlessRun();
    }).detach();
    // Without a window there is nothing to restore; close ends the run.
    m_presence.SetHandlers([] { StopHeadlessRun(); }, [&] { trace("restored"); });
    // A wizard that started us and is gone, killed included, ends the run.
    CWizardWatch watch;
    if (options.nWizardPipe >= 0 && !watch.Start(options.nWizardPipe, [] { StopHeadlessRun(); }))
        std::fprintf(stderr, "QylSim: --wizard-pipe %d cannot be watched; the simulator stays\n", options.nWizardPipe);
    m_presence.SetUp();
    trace("up");
    while (!g_bStopHeadless) {
        g_headlessStopEvent.Wait(CQylSimDlg::kPresencePeriod);
        m_presence.Dispatch();
    }
    m_presence.SetHandlers(nullptr, nullptr);
    trace("closed");
    return 0;
}
