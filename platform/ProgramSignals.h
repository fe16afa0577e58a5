#pragma once
// What a program without a window is told from outside: stop (SIGINT and
// SIGTERM; Ctrl+C, Ctrl+Break and the console closing on Windows), and on
// systems that have one a user signal (SIGUSR1) the program gives its own
// meaning. One thread waits for them; no handler runs on a random thread.
class CProgramSignals {
public:
    enum Signal { SIGNAL_STOP, SIGNAL_USER };

    // Takes the signals away from every thread: call before any thread
    // starts, so the one that calls Wait() gets them all.
    static void Take();
    // The next signal.
    static Signal Wait();
    // Ends the Wait() of this program as a stop from outside does.
    static void RequestStop();
};
