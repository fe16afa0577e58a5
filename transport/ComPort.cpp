#include "transport/ComPort.h"

#include "transport/ComPortOpen.h"

#include <cstdlib>

ComOpening BeginComOpen(int port, size_t dataSize, size_t pathCapacity, int errNoDevice, int errTooLong)
{
    ComOpening o{AllocatePort(), nullptr, std::string()};
    if (!o.pPort) {
        o.pPort = OutOfMemoryPort();
        return o;
    }
    InitPort(o.pPort);
    o.pData = g_pfnCommAllocate(1, dataSize);
    if (!o.pData) {
        FreePort(o.pPort);
        o.pPort = OutOfMemoryPort();
        return o;
    }
    o.pPort->nPortNumber = port;
    o.pPort->nStatus = 0;
    auto fail = [&](int status, int err) {
        std::free(o.pData);
        o.pData = nullptr;
        o.pPort->nStatus = status;
        o.pPort->nSysError = err;
        return o;
    };
    if (port < 0 || port >= kComPortLimit)
        return fail(COMM_INVALID_PORT, 0);
    o.strPath = ComDevicePath(port);
    if (o.strPath.empty())
        return fail(COMM_NO_8250, errNoDevice);
    if (o.strPath.size() >= pathCapacity)
        return fail(COMM_NO_8250, errTooLong);
    return o;
}

CommPort* OpenComPortWith(int port, long baud, int parity, int dataBits, int stopBits, const ComPortSetup& setup)
{
    CommPort* p = OpenComPort(port, baud, parity, dataBits, stopBits);
    // Only a device that opened has the driver's entries; the defaults would
    // latch "not supported" over the real cause.
    if (!p->pDriverData)
        return p;
    // Each through the entry that does it on a running port, so the line
    // ends as it would had the caller asked for it at once.
    if (setup.bSoftwareFlowOff)
        p->ops.SetXonXoff(p, 0);
    if (setup.rts == ComLine::Released)
        p->ops.SetRtsCts(p, 0);
    if (setup.dtr == ComLine::Released)
        p->ops.SetDtrDsr(p, 0);
    return p;
}
