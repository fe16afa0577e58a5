/*
 * Blocks the three signals and collects them synchronously with sigwait. Take must run first, as
 * threads inherit the mask of their creator; an unblocked signal would follow its default action
 * and end the program.
 */
#include "platform/ProgramSignals.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

sigset_t Taken()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

void CProgramSignals::Take()
{
    sigset_t set = Taken();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

CProgramSignals::Signal CProgramSignals::Wait()
{
    sigset_t set = Taken();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        return sig == SIGUSR1 ? SIGNAL_USER : SIGNAL_STOP;
    }
}

void CProgramSignals::RequestStop() { kill(getpid(), SIGTERM); }
