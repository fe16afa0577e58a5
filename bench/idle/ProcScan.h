#pragma once
// What /proc tells of a process, for the benchmarks that watch the wizard
// and the simulator it started.
#include <sys/types.h>

// The state letter of `pid` ('Z' for ended but not reaped), 0 when gone.
char ProcState(pid_t pid);
// A running (not ended) QylSim whose parent is `parent`; 0 when none.
pid_t ChildSimulator(pid_t parent);
