#pragma once
// The line the stream benchmark's COM1 leads to. On Linux the benchmark
// makes it itself: a relay (tests/relay) on a pseudo-terminal, in a thread
// of its own. Under Wine the system's COM1 is used as it stands: stream.sh
// maps it to a relay's terminal before it starts the benchmark.
#include <string>

struct CBenchLineOptions {
    bool bSilentMaster = false;  // the instrument answers no master record line
    std::string strDevice;       // relay to this device (qylsim-pty) instead
};

// The device to name as "COM1 Device" (empty: the system's own COM1), or
// false with `why`.
bool StartBenchLine(const CBenchLineOptions& options, std::string& device, std::string& why);
void StopBenchLine();
// Where the benchmark keeps its settings and log for the run.
std::string BenchScratchFolder();
void RemoveBenchScratchFolder(const std::string& folder);
