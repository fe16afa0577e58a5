#pragma once
// The worker that drives the link engine: opens the port, then cycles
// receive, send, 10 ms wait until asked to stop, and closes the port.
#include "foundation/SafeWinThread2.h"
#include "link/InstrumentLink.h"

class CLinkThread : public CSafeWinThread2 {
public:
    explicit CLinkThread(CInstrumentLink& link = g_InstrumentLink);

    int Run() override;

    static constexpr uint32_t kSettleAfterOpen = 500;  // ms
    static constexpr uint32_t kCycleWait = 10;         // ms

private:
    CInstrumentLink& m_link;
};

extern CLinkThread g_LinkThread;
