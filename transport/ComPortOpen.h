#pragma once
// The start of an open that both COM drivers share (ComPortUnix.cpp,
// ComPortWin.cpp include it; nothing else does).
#include "transport/CommPort.h"

#include <cstddef>
#include <string>

struct ComOpening {
    CommPort* pPort;      // never null: the out-of-memory port when memory is short
    void* pData;          // zero-filled driver data; null when the open has failed already
    std::string strPath;  // the device COM index `port` opens
};

// A port object for COM index `port` (its number set, its status 0) with
// `dataSize` bytes of driver data, and the device it opens. When that fails
// (no memory, an index out of range, no device, a path of `pathCapacity`
// characters or more) nothing is left allocated but the port, whose status
// and nSysError tell why: `errNoDevice` and `errTooLong` are the system's
// codes for the last two.
ComOpening BeginComOpen(int port, size_t dataSize, size_t pathCapacity, int errNoDevice, int errTooLong);
