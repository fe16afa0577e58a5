#pragma once
// The simulator's worker: owns the simulated instrument and the simulator's
// end of the mailbox for as long as Run executes. It takes each text the
// wizard sends (send event), hands it to the interpreter, and steps the
// reply machines every 100 ms on the platform clock.
#include "foundation/SafeWinThread2.h"
#include "simulator/SimQylWnd.h"

#include <atomic>
#include <mutex>
#include <string>

class CSerialSimMMF;

class CSimQylThread : public CSafeWinThread2 {
public:
    static constexpr uint32_t kTickPeriod = 100;  // ms

    CSimQylThread() = default;
    ~CSimQylThread() override;

    int Run() override;

    // The stop request as Stop makes it, seen by the worker at once: it may
    // be waiting on the mailbox's send event, which the in-process wake
    // event cannot end, so that wait is interrupted too. Stop follows, as
    // before.
    void RequestStop();

    // What the instrument is doing, for the simulator's window; false while
    // the worker is not running.
    bool GetSnapshot(SSimSnapshot& out);
    // Set when the last run could not open the mailbox (a starved system or
    // a block that is not ours); the run then ended at once.
    bool MailboxFailed() const { return m_bMailboxFailed.load(); }
    // Why the last run refused VORLANE_SIM_FAULTS (it then made no faults);
    // empty when it took the list or there was none.
    std::string FaultError();
    // The versions an upgrade brings (CSimQylWnd::SetUpgradeVersions), for
    // the runs that start after this call.
    void SetUpgradeVersions(const std::string& master, const std::string& slave);

private:
    std::string m_strUpgradeMaster;  // under m_wndMutex
    std::string m_strUpgradeSlave;
    std::mutex m_wndMutex;
    CSimQylWnd* m_pWnd = nullptr;  // Run's own window while it runs
    CSerialSimMMF* m_pMailbox = nullptr;  // Run's own mailbox while it runs
    std::string m_strFaultError;
    std::atomic<bool> m_bMailboxFailed{false};
};
