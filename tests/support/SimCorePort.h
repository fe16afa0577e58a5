#pragma once
// A port driver whose far end is the simulator core in this process: each
// written command goes to the interpreter (with whatever faults the test
// gives it), and reads step its reply machine every 100 clock milliseconds
// and return what it wrote. With `silent` set nothing answers, as with no
// instrument on the line; with `bUnplugged` the cable is pulled.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "simulator/SimFaultFilter.h"
#include "simulator/SimQylWnd.h"
#include "transport/CommPort.h"

class CSimCorePort : public ISimLineSink {
public:
    explicit CSimCorePort(const CSimFaults& faults = CSimFaults());
    ~CSimCorePort() override;

    // Open function handing out the current port (install in g_pfnOpenPort).
    static CommPort* Open(int port, long baud, int parity, int dataBits, int stopBits);
    static CSimCorePort* s_pCurrent;

    void WriteReply(const std::string& line) override { m_strPending += line + "\r\n"; }
    void WriteBytes(const std::string& bytes) override { m_strPending += bytes; }
    std::vector<std::string> Written();  // every command and record line, as written
    int Opens() const { return m_nOpens.load(); }
    int Closes() const { return m_nCloses.load(); }
    CSimQylWnd& Sim() { return m_sim; }
    CSimFaultFilter& Faults() { return m_faults; }
    CommPort* Port() { return m_pPort; }
    // The operator switches the instrument off and on `ms` from now.
    void PowerCycleAfter(uint32_t ms);

    std::atomic_bool silent{false};
    std::atomic_bool failWrites{false};  // every block write fails
    std::atomic_bool bUnplugged{false};  // writes fail and nothing arrives from now on
    // Set before the link starts: the identity query gets this line instead.
    std::string strIdentity;

private:
    static CSimCorePort* Self(CommPort* port) { return static_cast<CSimCorePort*>(port->pDriverData); }
    static int OpWriteBlock(CommPort* port, const char* data, unsigned count);
    static int OpReadBlock(CommPort* port, char* buffer, unsigned capacity);
    static int OpZero(CommPort* port);
    static int OpTxFree(CommPort* port);
    static int OpRxUsed(CommPort* port);
    static int OpSetParameters(CommPort* port, long baud, int parity, int dataBits, int stopBits);
    static int OpClose(CommPort* port);
    void Step();

    CommPort* m_pPort;
    CSimFaultFilter m_faults{this};
    CSimQylWnd m_sim{&m_faults};
    std::mutex m_mutex;  // the written commands, read by the test thread
    std::vector<std::string> m_written;
    std::string m_strPending;  // reply bytes not yet read
    uint32_t m_dwLastStep = 0;  // ms
    bool m_bPowerPending = false;
    uint32_t m_dwPowerAt = 0;  // ms
    std::atomic_int m_nOpens{0};
    std::atomic_int m_nCloses{0};
};
