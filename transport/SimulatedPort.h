#pragma once
// The port driver over the shared-memory mailbox that the simulator serves.
#include "transport/CommPort.h"

// Ignores its arguments; null when a simulated port is open already.
CommPort* OpenSimulatedPort(int port, long baud, int parity, int dataBits, int stopBits);

inline bool IsSimulatedPortInstalled() { return g_pfnOpenPort == &OpenSimulatedPort; }
