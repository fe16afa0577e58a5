/*
 * Turns a command line into one wizard run and one exit status. RunWizardCommandLine checks the
 * options, applies the process-wide settings and picks the window runner, the passive runner or
 * CTerminalFrontEnd::Run. Run joins backend, renderer, driver and optional progress stream before
 * it calls the application, then detaches them again. Once the application is back, the driver's
 * findings, the backend's error and the link's upgrade flags are reduced to one status and
 * message, which the summary, the run record and the stream all share.
 */
#include "wizard/terminal/TerminalFrontEnd.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "link/InstrumentLink.h"
#include "foundation/LogFile.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/ipc/SimulatorClient.h"
#include "ui/PropertySheetEx.h"
#include "ui/headless/HeadlessBackend.h"
#include "wizard/LaterPageTemplates.h"
#include "platform/FileSystem.h"
#include "wizard/RunRecorder.h"
#include "wizard/UpgradeFacts.h"
#include "wizard/WizardApp.h"
#include "wizard/terminal/PasswordFile.h"
#include "wizard/terminal/ProgressStream.h"
#include "wizard/terminal/TerminalDriver.h"
#include "wizard/terminal/TerminalRenderer.h"
#include "wizard/terminal/UnitWait.h"

namespace {

// Bits of one mask, tested with &: a run that upgraded both parts has 2 + 8 = 10 set.
constexpr int kMasterUpgraded = 2;  // upgrade flags of the link engine
constexpr int kSlaveUpgraded = 8;

// The next tick cancels as the Cancel button does; a second Ctrl+C ends
// the program at once.
class CInterruptGuard : public CConsoleInterrupt {
public:
    CInterruptGuard() : CConsoleInterrupt(&CTerminalIo::Interrupt) {}
};

// The application sees its shell arguments only; the options are ours.
std::vector<char*> ApplicationArguments(char* program, const CTerminalOptions& options)
{
    // Laid out like argv, with a closing null that callers leave out of argc: two shell arguments
    // make four entries and an argc of 3.
    std::vector<char*> args{program};
    // The entries point into the strings of options.shellArgs, so the options must outlive the
    // vector. Iterating by reference matters, since pointers into a copy would dangle.
    for (const std::string& a : options.shellArgs)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// The record's outcome for a terminal run's exit status; the pages' own
// judgement tells the kinds of a plain failure apart.
std::string OutcomeFor(int status)
{
    std::string judged = RunRecorder().JudgedOutcome();
    switch (status) {
    case EXIT_UPGRADED:
        // A run can succeed with nothing asked; the record keeps that apart from a real upgrade.
        return judged == "nothing-asked" ? judged : std::string("upgraded");
    case EXIT_NO_ANSWER:
        return "no-answer";
    case EXIT_LINK_LOST:
        return "link-lost";
    case EXIT_CANCELLED:
        return "cancelled";
    case EXIT_OTHER_INSTANCE:
        return "refused";
    case EXIT_NOT_VERIFIED:
        return "verify-failed";
    default:
        // Just these three judgements may refine a failure. Anything else, such as a judgement
        // that contradicts the failed status, is recorded as plain "failed".
        return judged == "not-upgraded" || judged == "link-lost" || judged == "no-answer" ? judged
                                                                                           : std::string("failed");
    }
}

// What a successful end can claim: the master only once it reported the
// carried version; slave channels only as sent, since none can be read back.
std::string SuccessMessage(int flags)
{
    // Run gets here with no flags only if neither part was asked for, because an asked part
    // without its bit has already failed there.
    if (!flags)
        return "Nothing was asked to be upgraded.";
    if (!(flags & kSlaveUpgraded))
        return "Everything asked was upgraded.";
    const CUpgradeFacts& facts = g_UpgradeFacts;
    std::string channels;
    // Channels are counted from 0 but named from 1: indexes 0 and 4 sent give "CH01, CH05".
    for (int i = 0; i < kChannelCount; ++i)
        if (facts.anChannel[i] == CUpgradeFacts::CHANNEL_SENT)
            channels += Format("%sCH%02d", channels.empty() ? "" : ", ", i + 1);
    // Ends in a semicolon and a space, so the slave sentence goes on with a small "the"; without a
    // master part it opens with "The".
    std::string master = flags & kMasterUpgraded
                             ? Format("The master was upgraded and reports v%.2f; ", static_cast<double>(facts.fMasterAfter))
                             : std::string();
    return master + (master.empty() ? "The" : "the") + " slave application went to " + (channels.empty() ? std::string("no channel") : channels) +
           " with every record acknowledged, not verified (a channel's version cannot be read back).";
}

// "/usr/bin/wizard" gives "wizard", a name without a slash stays whole, and a null argv[0] falls
// back to "wizard".
std::string ProgramName(const char* argv0)
{
    std::string name = argv0 ? argv0 : "wizard";
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int CTerminalFrontEnd::Run(const CWizardRunners& runners, int argc, char** argv)
{
    (void)argc;
    // Read ahead of all other set-up, so an unreadable password file ends as a usage error before
    // the run recorder or the backend is touched.
    std::string password;
    if (!m_options.strPasswordFile.empty()) {
        std::string error;
        if (!CPasswordFile::Read(m_options.strPasswordFile, password, error)) {
            m_io.ErrorLine(error);
            return EXIT_USAGE;
        }
    }
    // The simulator the demo starts needs no screen either.
    CSimulatorClient::SetStartHeadless(true);

    RunRecorder().SetFrontEnd("terminal");
    RunRecorder().SetReporter([this](const std::string& text) { m_io.ErrorLine(text); });
    // With the progress stream, standard output carries it alone.
    std::unique_ptr<CProgressStream> stream;
    // Output is redirected before the stream exists, so no ordinary text can get in between its
    // lines. For a lane, AnswersFromInput also makes CanAsk true, which lets the driver ask
    // although standard input is no terminal.
    if (m_options.bProgressJsonl) {
        m_io.PrintToStandardError();
        stream = std::make_unique<CProgressStream>();
        stream->SetProgressTexts(IDC_RECORD_COUNTER, IDC_TIME_REMAINING);
        if (m_options.bLane)
            m_io.AnswersFromInput(
                [s = stream.get()](const std::string& prompt, const std::string& question,
                                   const std::vector<SAskAnswer>& answers) { s->Asked(prompt, question, answers); });
    }

    CHeadlessBackend ui;
    runners.install(ui);
    if (stream) {
        ui.AddObserver(stream.get());
        RunRecorder().SetSink(stream.get());
    }
    CTerminalRenderer renderer(m_io);
    renderer.SetProgressTexts({IDC_RECORD_COUNTER, IDC_TIME_REMAINING});
    ui.AddObserver(&renderer);
    CTerminalDriver driver(ui, renderer, m_io, m_options);
    driver.SetPassword(password);
    // The driver holds its own copy by now, so this one need not stay in memory during the run.
    CPasswordFile::Wipe(password);
    driver.Start();

    // A lane in continuous mode: no run until its (next) unit answers.
    bool noUnit = false;
    // The hook captures locals of Run by reference, so it must be cleared before Run returns.
    // Returning false leaves noUnit set, which later tells this end from a cancelled sheet.
    if (m_options.bWaitUnit)
        CWizardApp::SetBeforeRun([&] {
            const int port = driver.PreparePort();
            if (stream)
                stream->UnitWaiting(m_options.afterUnit);
            m_io.ErrorLine("Waiting for the next unit to answer on the port...");
            // TakeInterrupt clears the flag as it reads it, so a Ctrl+C that ends the wait is used
            // up here.
            CUnitWait wait(port, m_options.afterUnit, [] { return CTerminalIo::TakeInterrupt(); });
            std::string serial;
            if (!wait.Wait(serial)) {
                noUnit = true;
                return false;
            }
            if (stream)
                stream->UnitPresent(serial);
            return true;
        });

    std::vector<char*> args = ApplicationArguments(argv[0], m_options);
    {
        // The block keeps the guard alive for the application call alone, not for the summary. The
        // application's own exit code is ignored; the status is worked out below.
        CInterruptGuard interrupt;
        runners.application(static_cast<int>(args.size()) - 1, args.data());
    }
    CWizardApp::SetBeforeRun(nullptr);
    driver.Stop();
    renderer.FlushProgress();
    ui.RemoveObserver(&renderer);

    // A status the driver decided stands unless no unit came. Zero means it decided none, and the
    // result is then derived, with a backend error first because it outweighs whatever the sheet
    // returned.
    int status = driver.PendingExit();
    std::string message = driver.Message();
    std::string report;
    if (noUnit) {
        status = EXIT_CANCELLED;
        message = "Ended while waiting for the next unit (none was run).";
    } else if (!status) {
        int flags = 0;
        g_InstrumentLink.GetUpgradeFlags(flags);
        if (ui.HasError()) {
            status = EXIT_FAILED;
            message = "The wizard stopped: " + ui.Error();
        } else if (!driver.SheetSeen()) {
            status = EXIT_FAILED;
            message = "The wizard did not start.";
        } else if (driver.SheetResult() == ID_WIZFINISH && driver.FinishReached()) {
            // Reaching the finish page is not enough: each part that was asked for needs its bit.
            // With both asked and flags of 2, masterOk holds, slaveOk does not, and the run fails
            // naming the slave. If both are missing, the master is named.
            bool masterOk = !driver.MasterAsked() || (flags & kMasterUpgraded);
            bool slaveOk = !driver.SlaveAsked() || (flags & kSlaveUpgraded);
            if (masterOk && slaveOk) {
                status = EXIT_UPGRADED;
                message = SuccessMessage(flags);
            } else {
                status = EXIT_FAILED;
                message = std::string("The wizard finished, but the ") + (masterOk ? "slave" : "master") +
                          " was not upgraded.";
            }
        } else if (driver.SheetResult() == IDCANCEL) {
            status = EXIT_CANCELLED;
            message = "Cancelled by the operator.";
        } else {
            status = EXIT_FAILED;
            message = "The wizard ended without reaching its finish page.";
        }
    }

    std::string out = "\n=== Summary ===\n";
    if (driver.FinishReached() && !driver.Report().empty())
        out += CTerminalRenderer::Wrap(driver.Report()) + "\n";
    else if (!driver.LastPageText().empty())
        out += "Last page: " + driver.LastPageTitle() + "\n" + CTerminalRenderer::Wrap(driver.LastPageText()) + "\n";
    // The path is also shown for a log that is closed by now, as long as it is still known.
    out += "Log file: " + (g_Log.IsOpen() || !g_Log.OpenPath().empty() ? g_Log.OpenPath()
                                                                      : std::string("none written in this run")) +
           "\n";
    // Waiting in vain shares the cancelled exit status, so the record needs its own word for it.
    const std::string outcome = noUnit ? std::string("no-unit") : OutcomeFor(status);
    // Ends the record before printing, since the summary names its file, and while the stream is
    // still attached as its sink.
    const std::string record = RunRecorder().End(status, outcome, message);
    if (!record.empty())
        out += "Run record: " + record + "\n";
    out += Format("Result: %s (exit status %d)\n", message.c_str(), status);
    m_io.FreshLine();
    m_io.Print(out);
    if (status != EXIT_UPGRADED)
        m_io.ErrorLine(Format("%s: %s", ProgramName(argv[0]).c_str(), message.c_str()));
    if (stream) {
        // The stream's closing entry needs the finished record's path, so it comes last. Sink and
        // observer are then removed before the stream is destroyed on return.
        stream->End(outcome, status, message, record, g_Log.OpenPath());
        RunRecorder().SetSink(nullptr);
        ui.RemoveObserver(stream.get());
    }
    return status;
}

int RunWizardCommandLine(int argc, char** argv, const std::string& program, const CWizardRunners& runners)
{
    CTerminalOptions options;
    std::string error;
    if (!options.Parse(argc, argv, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(), program.c_str());
        return EXIT_USAGE;
    }
    // Help comes before the checks on combinations, so it is printed even beside options that
    // exclude each other; --version has to pass them first.
    if (options.bHelp) {
        std::fputs(TerminalHelpText(program).c_str(), stdout);
        return EXIT_UPGRADED;
    }
    if (options.bProgressJsonl && (options.bGui || !options.strAnswer.empty())) {
        std::fprintf(stderr, "%s: --progress jsonl is for a terminal run with its operator (not with %s)\nTry '%s --help'.\n",
                     program.c_str(), options.bGui ? "--gui" : "--answer", program.c_str());
        return EXIT_USAGE;
    }
    if (options.bLane) {
        // Names one missing option at a time: with neither given, the message asks for --port.
        // Past this check options.port holds a value and can be dereferenced.
        const char* missing = !options.port ? "--port" : !options.bProgressJsonl ? "--progress jsonl" : nullptr;
        if (missing || options.bGui || !options.strAnswer.empty()) {
            std::fprintf(stderr, "%s: --lane needs %s\nTry '%s --help'.\n", program.c_str(),
                         missing ? missing : "a terminal run (not --gui or --answer)", program.c_str());
            return EXIT_USAGE;
        }
        if (!options.demo)
            options.demo = false;  // a lane is its port's
        // The port index counts from 0, so index 2 is guarded as COM3. A device is guarded by its
        // resolved path, while the log tag keeps the name as it was given.
        const std::string port =
            options.strPortDevice.empty() ? Format("COM%d", *options.port + 1) : ResolvedPath(options.strPortDevice);
        CWizardApp::GuardPort(port);
        // Lanes share the day's log: each line names its lane's port.
        g_Log.SetLineTag(options.strPortDevice.empty() ? port : options.strPortDevice);
    } else if (options.bWaitUnit) {
        std::fprintf(stderr, "%s: --wait-unit and --after-unit are for a station's lane (--lane)\nTry '%s --help'.\n",
                     program.c_str(), program.c_str());
        return EXIT_USAGE;
    }
    RunRecorder().SetDropFolder(options.strRecordDir);
    if (options.bVersion) {
        std::fputs(TerminalVersionText(program).c_str(), stdout);
        return EXIT_UPGRADED;
    }
    if (options.bTrace)
        g_InstrumentLink.SetTrace(1);
    std::vector<char*> args = ApplicationArguments(argv[0], options);
    // The window run is decided first, so strAnswer matters only once a terminal run is wanted.
    if (!TerminalRunWanted(options))
        return runners.windows(static_cast<int>(args.size()) - 1, args.data());
    if (!options.strAnswer.empty())
        return runners.passive(options.strAnswer, static_cast<int>(args.size()) - 1, args.data());
    CTerminalIo io;
    CTerminalFrontEnd front(options, io);
    return front.Run(runners, argc, argv);
}
