#include "wizard/SimulatorControl.h"

#include "platform/ipc/SimulatorClient.h"

namespace {
CSimulatorControl g_RealControl;
CSimulatorControl* g_pControl = &g_RealControl;
}  // namespace

bool CSimulatorControl::IsPresent() { return CSimulatorClient::IsSimulatorPresent(); }

bool CSimulatorControl::StartMinimised() { return CSimulatorClient::StartSimulatorMinimised(&m_strProblem); }

bool CSimulatorControl::SendMessage(unsigned long wParam) { return CSimulatorClient::SendSimulatorMessage(wParam); }

CSimulatorControl& SimulatorControl() { return *g_pControl; }

void SetSimulatorControl(CSimulatorControl* control) { g_pControl = control ? control : &g_RealControl; }
