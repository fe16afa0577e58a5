#pragma once
// A port driver cabled to the simulated instrument inside the test: what the
// engine writes is cut into commands as the instrument's receiver does and
// given to a CSimQylWnd; its reply lines come back as received bytes. The
// test steps the simulator's 100 ms timer itself (see CLinkPump).
#include "simulator/SimLineSplitter.h"
#include "simulator/SimQylWnd.h"
#include "transport/CommPort.h"

#include <cstdint>
#include <string>
#include <vector>

class CSimLinePort : public ISimReplySink {
public:
    CSimLinePort();
    ~CSimLinePort() override;

    // Open function handing out the active line (install in g_pfnOpenPort).
    static CommPort* Open(int port, long baud, int parity, int dataBits, int stopBits);
    static CSimLinePort* s_pActive;

    void WriteReply(const std::string& line) override;
    // One 100 ms step of the instrument: commands whose quiet time ran out,
    // a pending power cycle, then the reply machine.
    void Tick();
    // The operator switches the instrument off and on `ms` from now.
    void PowerCycleAfter(uint32_t ms);

    CSimQylWnd& Sim() { return m_sim; }
    // Every unit the instrument received, as cut.
    const std::vector<std::string>& Commands() const { return m_commands; }
    // Units that start with `prefix`.
    std::vector<std::string> CommandsStartingWith(const std::string& prefix) const;
    std::vector<long> speeds;  // SetParameters calls
    // The cable is pulled: writes vanish, nothing comes back.
    bool bUnplugged = false;

private:
    static CSimLinePort* Self(CommPort* port) { return static_cast<CSimLinePort*>(port->pDriverData); }
    static int OpWriteBlock(CommPort* port, const char* data, unsigned count);
    static int OpWriteChar(CommPort* port, int byte);
    static int OpReadBlock(CommPort* port, char* buffer, unsigned capacity);
    static int OpRxUsed(CommPort* port);
    static int OpTxUsed(CommPort* port);
    static int OpTxFree(CommPort* port);
    static int OpClearTx(CommPort* port);
    static int OpSetParameters(CommPort* port, long baud, int parity, int dataBits, int stopBits);
    static int OpClose(CommPort* port);
    void Feed(const char* data, size_t size);
    void Deliver();

    CommPort* m_pPort;
    CSimQylWnd m_sim;
    CSimLineSplitter m_splitter;
    std::string m_strRx;  // bytes on their way to the engine
    std::vector<std::string> m_commands;
    bool m_bPowerPending = false;
    uint32_t m_dwPowerAt = 0;  // ms
};
