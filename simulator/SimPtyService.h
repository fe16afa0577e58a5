#pragma once
// The simulated instrument on a pseudo-terminal: any serial program (the
// wizard's own COM driver among them) opens the slave side as if it were a
// COM port cabled to an instrument. The service cuts the incoming bytes into
// commands as the instrument's receiver does (CSimLineSplitter), steps the
// reply machines every 100 ms on the platform clock and writes each reply
// line with CR LF. While no program holds the slave open, replies are lost,
// as on a line with nobody listening.
#include "platform/PtyMaster.h"
#include "simulator/SimAutoPowerCycle.h"
#include "simulator/SimFaultFilter.h"
#include "simulator/SimLineSplitter.h"
#include "simulator/SimQylWnd.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CSimPtyService {
public:
    static constexpr uint32_t kTickPeriod = 100;  // ms

    struct SOptions {
        std::string strLinkPath;         // a symbolic link to the slave, kept while running
        bool bAutoPowerCycle = false;    // power-cycle when the line goes to 115200 baud and rests
        uint32_t dwAutoQuietMs = 1000;   // ms of silence at 115200 before that power cycle
        uint32_t dwUnitQuietMs = 200;    // ms after which unfinished bytes count as one command
        // Faults to make (SimFaults.h); empty: those of VORLANE_SIM_FAULTS.
        std::string strFaults;
        // The versions an upgrade brings (CSimQylWnd::SetUpgradeVersions).
        std::string strUpgradeMaster;
        std::string strUpgradeSlave;
        // Called on the service thread when a close-after-records fault
        // took the line away.
        std::function<void()> onLineClosed;
    };

    CSimPtyService();
    ~CSimPtyService();  // Stop()
    CSimPtyService(const CSimPtyService&) = delete;
    CSimPtyService& operator=(const CSimPtyService&) = delete;

    // Opens the pseudo-terminal and starts serving; false with LastError().
    bool Start(const SOptions& options);
    void Start() { Start(SOptions()); }
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    std::string SlavePath() const;  // e.g. /dev/pts/7
    std::string LinkPath() const;   // empty without a link
    std::string LastError() const;

    // The instrument is switched off and on (from any thread): its boot
    // loader starts in master mode 100 and prints ">" at the next step;
    // bytes on their way in are lost.
    void PowerCycle();
    unsigned PowerCycleCount() const { return m_nPowerCycles.load(); }
    // Line speed as the program on the slave side set it (baud, 0: unknown).
    long LineSpeed() const { return m_nLineSpeed.load(); }
    bool SlaveOpen() const { return m_bSlaveOpen.load(); }
    // A close-after-records fault took the line away: the terminal is closed.
    bool LineClosed() const { return m_bLineClosed.load(); }
    // A mute fault struck: the terminal is no longer read.
    bool Muted() const { return m_pFaults && m_pFaults->Muted(); }
    // Record lines the instrument got, and how many different ones (a line
    // sent again counts once): a download with a hole shows fewer.
    unsigned RecordLinesTaken() const { return m_pFaults ? m_pFaults->RecordLinesTaken() : 0; }
    unsigned DifferentRecordLines() const { return m_pFaults ? m_pFaults->DifferentRecordLines() : 0; }

    bool GetSnapshot(SSimSnapshot& out) const;

private:
    class CPtySink;

    void Loop();
    void Tick(uint32_t now);
    void Handle(const std::string& unit, CSimLineSplitter::Kind kind);
    void DoPowerCycle();
    void WriteBytes(const std::string& bytes);
    bool CheckSlaveOpen();
    void Fail(const std::string& what, int error);
    void Cleanup();

    mutable std::mutex m_mutex;  // the strings below
    std::string m_strSlavePath;
    std::string m_strLinkPath;
    std::string m_strError;

    SOptions m_options;
    CPtyMaster m_pty;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<unsigned> m_nPowerRequests{0};
    unsigned m_nPowerDone = 0;
    std::atomic<unsigned> m_nPowerCycles{0};
    std::atomic<long> m_nLineSpeed{0};
    std::atomic<bool> m_bSlaveOpen{false};
    std::atomic<bool> m_bLineClosed{false};

    std::unique_ptr<CPtySink> m_pSink;
    std::unique_ptr<CSimFaultFilter> m_pFaults;
    std::unique_ptr<CSimQylWnd> m_pWnd;
    CSimLineSplitter m_splitter;

    // Service thread only.
    CSimAutoPowerCycle m_autoPower;
};
