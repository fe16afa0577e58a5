// line-relay: a serial line for tests and benchmarks (LineRelay.h).
//   line-relay --link PATH [--control LINK] [--no-pace]
//              [--silent-master | --device DEV | --pair LINK]
// Prints the line's terminal on the first line once everything stands;
// SIGINT or SIGTERM ends it.
#include "LineRelay.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

CLineRelay* g_pRelay = nullptr;

void OnSignal(int) { g_pRelay->Stop(); }

int Usage()
{
    std::fprintf(stderr, "usage: line-relay --link PATH [--control LINK] [--no-pace] "
                         "[--silent-master | --device DEV | --pair LINK]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    CLineRelayOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool more = i + 1 < argc;
        if (arg == "--link" && more)
            options.strLink = argv[++i];
        else if (arg == "--control" && more)
            options.strControlLink = argv[++i];
        else if (arg == "--no-pace")
            options.bPace = false;
        else if (arg == "--silent-master")
            options.bSilentMaster = true;
        else if (arg == "--device" && more) {
            options.far = CLineRelayOptions::DEVICE;
            options.strDevice = argv[++i];
        } else if (arg == "--pair" && more) {
            options.far = CLineRelayOptions::PAIR;
            options.strPairLink = argv[++i];
        } else
            return Usage();
    }
    CLineRelay relay;
    std::string why;
    if (!relay.Open(options, why)) {
        std::fprintf(stderr, "line-relay: %s\n", why.c_str());
        return 1;
    }
    g_pRelay = &relay;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;  // no SA_RESTART: the wait ends
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::printf("%s\n", relay.LinePath().c_str());
    std::fflush(stdout);
    relay.Run();
    return 0;
}
