#include "wizard/SimulatorControl.h"

#include "platform/Format.h"
#include "platform/ipc/SimulatorClient.h"
#include "wizard/VersionsPage.h"

namespace {
CSimulatorControl g_RealControl;
CSimulatorControl* g_pControl = &g_RealControl;
}  // namespace

bool CSimulatorControl::IsPresent() { return CSimulatorClient::IsSimulatorPresent(); }

bool CSimulatorControl::StartMinimised()
{
    // The demo instrument is told what this wizard's firmware brings, so that
    // it reports it after the upgrade (and the demo shows the check).
    float master = 0, slave = 0;
    ReadVersionTable(master, slave);
    CSimulatorClient::SetStartArguments({"--upgrade-master", Format("%.2f", static_cast<double>(master)),
                                         "--upgrade-slave", Format("%.2f", static_cast<double>(slave))});
    return CSimulatorClient::StartSimulatorMinimised(&m_strProblem);
}

bool CSimulatorControl::SendMessage(unsigned long wParam) { return CSimulatorClient::SendSimulatorMessage(wParam); }

CSimulatorControl& SimulatorControl() { return *g_pControl; }

void SetSimulatorControl(CSimulatorControl* control) { g_pControl = control ? control : &g_RealControl; }
