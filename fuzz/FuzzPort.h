#pragma once
// A port whose received bytes the fuzz input supplies: each block read
// hands out at most what was queued, as a UART's receive queue does; every
// write succeeds and is kept.
#include "transport/CommPort.h"

#include <algorithm>
#include <cstring>
#include <string>

class CFuzzPort {
public:
    CFuzzPort()
    {
        m_pPort = AllocatePort();
        InitPort(m_pPort);
        m_pPort->pDriverData = this;
        static const CommPortOps kOps = {
            .Close = &OpZero,
            .SetParameters = &OpSetParameters,
            .TxFree = &OpTxFree,
            .TxUsed = &OpZero,
            .RxUsed = &OpRxUsed,
            .ClearTx = &OpZero,
            .WriteBlock = &OpWriteBlock,
            .ReadBlock = &OpReadBlock,
        };
        SetPortOps(m_pPort, kOps);
    }
    CommPort* Port() { return m_pPort; }

    std::string rx;       // bytes arrived and not yet read
    std::string written;  // every byte written

private:
    static CFuzzPort* Self(CommPort* p) { return static_cast<CFuzzPort*>(p->pDriverData); }
    static int OpReadBlock(CommPort* p, char* buffer, unsigned capacity)
    {
        CFuzzPort* self = Self(p);
        size_t n = std::min<size_t>(capacity, self->rx.size());
        std::memcpy(buffer, self->rx.data(), n);
        self->rx.erase(0, n);
        p->dwCount = static_cast<unsigned>(n);
        return n ? COMM_SUCCESS : COMM_BUFFER_EMPTY;
    }
    static int OpWriteBlock(CommPort* p, const char* data, unsigned count)
    {
        Self(p)->written.append(data, count);
        p->dwCount = count;
        return COMM_SUCCESS;
    }
    static int OpZero(CommPort*) { return 0; }
    static int OpTxFree(CommPort*) { return 1024; }
    static int OpRxUsed(CommPort* p) { return static_cast<int>(Self(p)->rx.size()); }
    static int OpSetParameters(CommPort*, long, int, int, int) { return COMM_SUCCESS; }

    CommPort* m_pPort;
};
