#pragma once
// The instrument on a pseudo-terminal that serial programs open as their
// COM port; it can be switched off and on from the window.
#include "simulator/SimPtyService.h"
#include "simulator/app/SimEngine.h"

class CPtyEngine : public ISimEngine {
public:
    explicit CPtyEngine(CSimPtyService::SOptions options) : m_options(std::move(options)) {}

    bool Start() override { return m_service.Start(m_options); }
    void Stop() override { m_service.Stop(); }
    bool GetSnapshot(SSimSnapshot& out) override { return m_service.GetSnapshot(out); }
    std::string LineDescription() const override;
    std::string Failure() const override { return m_service.LastError(); }
    bool CanPowerCycle() const override { return true; }
    void PowerCycle() override { m_service.PowerCycle(); }

private:
    CSimPtyService::SOptions m_options;
    CSimPtyService m_service;
};
