// qylsim-pty: serves the simulated instrument on a pseudo-terminal until
// SIGINT or SIGTERM. SIGUSR1 power-cycles the instrument. --faults (or
// VORLANE_SIM_FAULTS) makes it misbehave on purpose.
#include "platform/ProgramSignals.h"
#include "simulator/SimPtyService.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The caller picks the stream: --help sends the text to standard output, an unknown argument sends
// it to standard error.
void Usage(FILE* out)
{
    std::fprintf(out,
                 "Usage: qylsim-pty [--link PATH] [--auto-power-cycle] [--quiet-ms MS] [--faults LIST]\n"
                 "                  [--upgrade-master V] [--upgrade-slave V]\n"
                 "\n"
                 "Plays the instrument on a pseudo-terminal and prints the terminal's path.\n"
                 "Point a serial program (or the wizard's \"COM1 Device\" setting) at it.\n"
                 "\n"
                 "  --link PATH          also make PATH a symbolic link to the terminal\n"
                 "                       (an existing link is replaced, any other file is not)\n"
                 "  --auto-power-cycle   power-cycle the instrument by itself once the line\n"
                 "                       has been switched to 115200 baud and rested\n"
                 "  --quiet-ms MS        how long it must rest first (default 1000)\n"
                 "  --faults LIST        make the instrument misbehave (default: the list in\n"
                 "                       VORLANE_SIM_FAULTS), comma-separated:\n"
                 "                         drop=SEL  delay=SEL/MS  nak=SEL  garble=SEL  twice=SEL\n"
                 "                         noise=SEL  nul=SEL  inject=SEL/TEXT  mute=SEL\n"
                 "                         swallow=rN/TEXT  chatter=rN/MS/TEXT\n"
                 "                         stop-after-records=N  close-after-records=N\n"
                 "                         stale-version[=master|=CH]  (the upgrade does not take)\n"
                 "                       SEL: N (N-th reply), rN (reply to the N-th record line),\n"
                 "                       N+ or rN+ (that one and every later reply),\n"
                 "                       ~TEXT (every reply containing TEXT)\n"
                 "  --upgrade-master V   the version (e.g. 2.03) the identity reports once a\n"
                 "                       whole master image came in (default: none, the old one)\n"
                 "  --upgrade-slave V    the version a slave channel runs after its stream; the\n"
                 "                       identity's slave field reports CH 01's (default: none)\n"
                 "  --help               this text\n"
                 "  --version            the program's version\n"
                 "\n"
                 "Signals: SIGUSR1 power-cycles the instrument; SIGINT or SIGTERM ends.\n");
}

}  // namespace

// Exit status 0 follows --help, --version or a requested stop, 1 a service that could not start, 2
// a bad argument. Arguments are handled from left to right and the first that ends the run wins:
// "--quiet-ms 0 --help" returns 2 without the help text.
int main(int argc, char** argv)
{
    CSimPtyService::SOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("qylsim-pty %s\n", VORLANE_VERSION);
            return 0;
        }
        // An option that takes a value matches only when another argument follows. As the last
        // argument, --link falls through to the final branch and is reported as unknown.
        if (arg == "--link" && i + 1 < argc) {
            options.strLinkPath = argv[++i];
        } else if (arg == "--auto-power-cycle") {
            options.bAutoPowerCycle = true;
        } else if (arg == "--quiet-ms" && i + 1 < argc) {
            char* end = nullptr;
            // strtoul leaves end at the first character it did not use, so "250ms" is refused at
            // the 'm'. Empty text gives 0, and a negative or overflowing number comes out far
            // above 600000, so the range test refuses those. The upper bound also makes the cast
            // to uint32_t lossless.
            unsigned long ms = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || ms == 0 || ms > 600000) {
                std::fprintf(stderr, "qylsim-pty: --quiet-ms wants 1 to 600000\n");
                return 2;
            }
            options.dwAutoQuietMs = static_cast<uint32_t>(ms);
        } else if (arg == "--faults" && i + 1 < argc) {
            options.strFaults = argv[++i];
            std::string why;
            // This object only checks the list, so that a mistake ends with status 2 before any
            // terminal exists; the options carry the text itself. For an empty list Parse is not
            // called, why stays empty, and the message says "empty list".
            CSimFaults check;
            if (options.strFaults.empty() || !check.Parse(options.strFaults, why)) {
                std::fprintf(stderr, "qylsim-pty: --faults: %s\n", why.empty() ? "empty list" : why.c_str());
                return 2;
            }
        } else if ((arg == "--upgrade-master" || arg == "--upgrade-slave") && i + 1 < argc) {
            // Both options share one check. arg still holds the option's name, which serves the
            // message and then selects the field to set.
            const std::string version = argv[++i];
            if (!CSimQylWnd::IsVersionText(version)) {
                std::fprintf(stderr, "qylsim-pty: %s wants a version such as 2.03\n", arg.c_str());
                return 2;
            }
            (arg == "--upgrade-master" ? options.strUpgradeMaster : options.strUpgradeSlave) = version;
        } else {
            std::fprintf(stderr, "qylsim-pty: unknown argument '%s'\n\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }

    // Signals are waited for below, not taken by whichever thread they hit.
    CProgramSignals::Take();

    // A close-after-records fault ends the program as an unplugged adapter
    // ends the line.
    options.onLineClosed = [] {
        // The callback only requests the stop. The shutdown itself stays at the end of main, after
        // the wait loop.
        std::fprintf(stderr, "qylsim-pty: the line was closed by a fault\n");
        CProgramSignals::RequestStop();
    };

    // The options must be complete by now, onLineClosed included, because Start receives them all
    // at once.
    CSimPtyService service;
    if (!service.Start(options)) {
        std::fprintf(stderr, "qylsim-pty: %s\n", service.LastError().c_str());
        return 1;
    }
    // The path has to be the first line on standard output: CDemoInstruments::Start reads one line
    // and accepts it as the port when it begins with '/'. The line about the link therefore comes
    // second.
    std::printf("%s\n", service.SlavePath().c_str());
    if (!service.LinkPath().empty())
        std::printf("%s -> %s\n", service.LinkPath().c_str(), service.SlavePath().c_str());
    // Standard output is fully buffered when it is a pipe. Without the flush the path would stay
    // in the buffer while the program waits below, and whoever started it would see no port.
    std::fflush(stdout);

    // Each SIGUSR1 gives one power cycle and another wait; any other result of Wait leaves the
    // loop.
    while (CProgramSignals::Wait() == CProgramSignals::SIGNAL_USER)
        service.PowerCycle();
    // What reached the instrument, for the one who checks a download.
    if (service.RecordLinesTaken() > 0)
        std::fprintf(stderr, "qylsim-pty: %u record lines taken, %u different\n", service.RecordLinesTaken(),
                     service.DifferentRecordLines());
    service.Stop();
    // A line closed by a fault also ends here with status 0, since its callback only makes the
    // wait return.
    return 0;
}
