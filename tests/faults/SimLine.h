#pragma once
// A port driver whose far end is the simulated instrument in this process,
// with whatever faults the test gives it: each written command goes to the
// interpreter, each read steps the reply machine every 100 clock ms and
// returns the bytes it answered.
#include "simulator/SimQylWnd.h"
#include "transport/CommPort.h"

#include <string>
#include <vector>

class CSimLine : public ISimReplySink {
public:
    explicit CSimLine(const CSimFaults& faults = CSimFaults());
    ~CSimLine() override;

    CommPort* Port() { return m_pPort; }
    // Open function handing out the active line's port (install in g_pfnOpenPort).
    static CommPort* Open(int port, long baud, int parity, int dataBits, int stopBits);
    static CSimLine* s_pActive;
    CSimQylWnd& Sim() { return m_sim; }
    void WriteReply(const std::string& line) override { m_strPending += line + "\r\n"; }

    // The operator switches the instrument off and on `ms` from now.
    void PowerCycleAfter(uint32_t ms);

    std::vector<std::string> written;  // every command and record line, as written
    bool bUnplugged = false;           // block writes fail from now on, nothing arrives

private:
    static CSimLine* Self(CommPort* port) { return static_cast<CSimLine*>(port->pDriverData); }
    static int OpWriteBlock(CommPort* port, const char* data, unsigned count);
    static int OpReadBlock(CommPort* port, char* buffer, unsigned capacity);
    static int OpZero(CommPort* port);
    static int OpTxFree(CommPort* port);
    static int OpRxUsed(CommPort* port);
    static int OpSetParameters(CommPort* port, long baud, int parity, int dataBits, int stopBits);
    void Step();

    CommPort* m_pPort;
    CSimQylWnd m_sim{this};
    std::string m_strPending;   // reply bytes not yet read
    uint32_t m_dwLastStep = 0;  // ms
    bool m_bPowerPending = false;
    uint32_t m_dwPowerAt = 0;   // ms
};
