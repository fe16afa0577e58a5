#pragma once
// The worker that drives the link engine: opens the port, then runs passes
// (receive, send, wait) on a fixed beat until asked to stop, and closes the
// port. A pass waits for the port, the wake event or the beat's next
// deadline, whichever comes first, so a reply is read as soon as it is there.
#include "foundation/SafeWinThread2.h"
#include "link/InstrumentLink.h"

class CLinkThread : public CSafeWinThread2 {
public:
    explicit CLinkThread(CInstrumentLink& link = g_InstrumentLink);

    int Run() override;

    // The beat's first deadline, one cycle from now.
    void BeginBeat();
    // One pass: ReceiveStep, SendStep, then the wait. Run loops it.
    void Pass();
    uint32_t Deadline() const { return m_dwDeadline; }

    static constexpr uint32_t kSettleAfterOpen = 500;  // ms
    static constexpr uint32_t kCycleWait = 10;         // ms, the beat
    static constexpr uint32_t kIdleWait = 100;         // ms, the longest wait of an idle engine

private:
    CInstrumentLink& m_link;
    uint32_t m_dwDeadline = 0;  // tick the current wait ends at, at the latest
};

extern CLinkThread g_LinkThread;
