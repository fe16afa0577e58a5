#pragma once
// A port driver whose far end is the simulator core in this process: each
// written command goes to the interpreter (with whatever faults the test
// gives it), and what it replies comes back as received bytes. By default
// every block written is one command and reads step the reply machine every
// 100 clock milliseconds; with `bCutLines` the bytes are cut into commands
// as the instrument's receiver does, and with `bSteppedByTest` only Tick()
// steps the instrument. With `silent` set nothing answers, as with no
// instrument on the line; with `bUnplugged` the cable is pulled.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "simulator/SimFaultFilter.h"
#include "simulator/SimLineSplitter.h"
#include "simulator/SimQylWnd.h"
#include "transport/CommPort.h"

class CSimCorePort : public ISimLineSink {
public:
    struct Options {
        CSimFaults faults;
        bool bCutLines = false;       // the receiver's line cutting (boot frames, clear bytes, quiet time)
        bool bSteppedByTest = false;  // the test calls Tick() every 100 ms; reads step nothing
    };
    CSimCorePort() : CSimCorePort(Options()) {}
    explicit CSimCorePort(const CSimFaults& faults) : CSimCorePort(Options{faults}) {}
    explicit CSimCorePort(const Options& options);
    ~CSimCorePort() override;

    // Open function handing out the current port (install in g_pfnOpenPort).
    static CommPort* Open(int port, long baud, int parity, int dataBits, int stopBits);
    static CSimCorePort* s_pCurrent;

    void WriteReply(const std::string& line) override;
    void WriteBytes(const std::string& bytes) override;
    std::vector<std::string> Written();  // every command and record line, as written
    // Every unit the instrument received (with bCutLines: as cut).
    const std::vector<std::string>& Commands() const { return m_commands; }
    // Units that start with `prefix`.
    std::vector<std::string> CommandsStartingWith(const std::string& prefix) const;
    // One 100 ms step of the instrument: commands whose quiet time ran out,
    // a pending power cycle, then the reply machine.
    void Tick();
    int Opens() const { return m_nOpens.load(); }
    int Closes() const { return m_nCloses.load(); }
    CSimQylWnd& Sim() { return m_sim; }
    CSimFaultFilter& Faults() { return m_faults; }
    CommPort* Port() { return m_pPort; }
    // The operator switches the instrument off and on `ms` from now.
    void PowerCycleAfter(uint32_t ms);

    std::atomic_bool silent{false};
    std::atomic_bool failWrites{false};  // every block write fails
    std::atomic_bool bUnplugged{false};  // writes vanish and nothing comes back
    std::vector<long> speeds;            // the open's and every SetParameters call's baud rate
    // Set before the link starts: the identity query gets this line instead.
    std::string strIdentity;
    // An upgrade brings the versions of the firmware set this binary carries
    // (its "FLASH" version table, read again at each open); clear it to keep
    // the instrument's own SetUpgradeVersions.
    bool bUpgradeToCarried = true;
    void UpgradeToCarried();

private:
    static CSimCorePort* Self(CommPort* port) { return static_cast<CSimCorePort*>(port->pDriverData); }
    static int OpWriteBlock(CommPort* port, const char* data, unsigned count);
    static int OpWriteChar(CommPort* port, int byte);
    static int OpReadBlock(CommPort* port, char* buffer, unsigned capacity);
    static int OpZero(CommPort* port);
    static int OpTxFree(CommPort* port);
    static int OpRxUsed(CommPort* port);
    static int OpSetParameters(CommPort* port, long baud, int parity, int dataBits, int stopBits);
    static int OpClose(CommPort* port);
    int Write(const char* data, unsigned count);
    void Receive(const std::string& text);
    void Deliver();
    void Step();

    const bool m_bCutLines;
    const bool m_bSteppedByTest;
    CommPort* m_pPort;
    CSimFaultFilter m_faults{this};
    CSimQylWnd m_sim{&m_faults};
    CSimLineSplitter m_splitter;
    std::mutex m_mutex;  // the written commands, read by the test thread
    std::vector<std::string> m_written;
    std::vector<std::string> m_commands;
    bool m_bLineGone = false;  // the instrument closed the line: writes fail from now on
    std::string m_strPending;  // reply bytes not yet read
    uint32_t m_dwLastStep = 0;  // ms
    bool m_bPowerPending = false;
    uint32_t m_dwPowerAt = 0;  // ms
    std::atomic_int m_nOpens{0};
    std::atomic_int m_nCloses{0};
};
