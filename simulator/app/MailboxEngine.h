#pragma once
// The instrument on the wizard's shared-memory mailbox: the worker thread
// that plays it.
#include "simulator/SimQylThread.h"
#include "simulator/app/SimEngine.h"

class CMailboxEngine : public ISimEngine {
public:
    CMailboxEngine() = default;
    // The versions an upgrade brings (CSimQylWnd::SetUpgradeVersions).
    CMailboxEngine(const std::string& upgradeMaster, const std::string& upgradeSlave)
    {
        m_thread.SetUpgradeVersions(upgradeMaster, upgradeSlave);
    }
    bool Start() override;
    void Stop() override;
    bool GetSnapshot(SSimSnapshot& out) override { return m_thread.GetSnapshot(out); }
    std::string LineDescription() const override { return "shared-memory mailbox"; }
    std::string Failure() const override;

private:
    CSimQylThread m_thread;
};
