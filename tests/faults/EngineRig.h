#pragma once
// The link engine against the simulated instrument (with faults) on a
// manual clock, driven as the pages drive it: request, then wait for idle
// or the 20000 ms time-out, which appends "\n\nSerial communications lost."
// and ends the sequence as the download pages do.
#include "SimCorePort.h"

#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "transport/SimulatedPort.h"

#include <string>
#include <vector>

class CRigLink : public CInstrumentLink {
public:
    void AttachPort(CommPort* port) { m_pPort = port; }
    void DetachPort() { m_pPort = nullptr; }
};

class CEngineRig {
public:
    enum Wait { IDLE, TIMED_OUT, STUCK };

    // `demo`: the simulated port is the installed driver (demo commands,
    // demo images), as with QylSim. On the instrument in this process and
    // a manual clock.
    explicit CEngineRig(const CSimFaults& faults, bool demo = true)
    {
        SetClock(&m_clock);  // first: the line stamps its first step
        m_pLine = new CSimCorePort(faults);
        Install(demo, m_pLine->Port());
    }
    // On a port of the caller's (a real driver's), on the system clock,
    // which the caller may have sped up.
    explicit CEngineRig(CommPort* port, bool demo = false) : m_bRealTime(true) { Install(demo, port); }
    ~CEngineRig()
    {
        m_link.DetachPort();
        g_pfnOpenPort = m_savedOpen;
        if (!m_bRealTime)
            SetClock(nullptr);
        delete m_pLine;
    }
    CEngineRig(const CEngineRig&) = delete;
    CEngineRig& operator=(const CEngineRig&) = delete;

    // One link-thread cycle: receive, send, 10 ms.
    void Cycle()
    {
        m_link.ReceiveStep();
        m_link.SendStep();
        if (m_bRealTime)
            ::Sleep(10);
        else
            m_clock.Advance(10);
    }
    // As a page's Run timer: time-out first, then idle; STUCK when neither
    // came within `limitMs` of clock time.
    Wait Await(uint32_t limitMs = 600000)
    {
        const uint32_t start = GetTickCount();
        while (GetTickCount() - start < limitMs) {
            if (m_link.HasTimedOut())
                return TIMED_OUT;
            if (m_link.IsIdle())
                return IDLE;
            Cycle();
        }
        return STUCK;
    }

    // The slave page's sequence for the channels in ascending order; text
    // as the page appends it on failure. False when it did not complete.
    bool RunSlave(const std::vector<int>& channels, uint32_t limitMs = 600000);
    // The connect and master download pages' sequence.
    bool RunMaster(uint32_t limitMs = 600000);
    // The test page's identity query.
    bool RunIdentity(uint32_t limitMs = 600000);

    CSimCorePort& Line() { return *m_pLine; }

    CManualClock m_clock{100000};
    CSimCorePort* m_pLine = nullptr;  // the in-process instrument, if used
    CRigLink m_link;
    std::string strText;      // what the page appended
    bool bNotVerified = false;  // the master answered with another version than the one sent
    Wait lastWait = IDLE;

    // Record lines written to the line, in order (commands left out).
    std::vector<std::string> RecordLines() const;

    // Every command and record line written, in order (in-process line only).
    std::vector<std::string> Written() const { return m_pLine ? m_pLine->Written() : std::vector<std::string>(); }

private:
    void Install(bool demo, CommPort* port)
    {
        m_savedOpen = g_pfnOpenPort;
        if (demo)
            g_pfnOpenPort = &OpenSimulatedPort;
        m_link.AttachPort(port);
        m_link.Reset();
    }
    bool Step(Wait w);
    bool StreamStep(Wait w);
    bool m_bRealTime = false;
    PortOpenFn m_savedOpen = nullptr;
};
