#include "platform/ipc/SimulatorPresence.h"

#include "platform/Clock.h"
#include "platform/ipc/InstanceNames.h"

namespace {
constexpr uint32_t kPollInterval = 50;  // ms between looks at the other instance
}

CSimulatorPresence::CSimulatorPresence() : m_instance(kSimulatorInstanceName) {}

CSimulatorPresence::ClaimResult CSimulatorPresence::Claim(uint32_t waitUpMs)
{
    uint32_t start = GetTickCount();
    for (;;) {
        // Tried again on every round: the other one may have ended meanwhile,
        // or the lock was only held for a moment by a wizard looking for us.
        if (m_instance.Create())
            return CLAIM_FIRST;
        if (!m_instance.AnotherInstanceRunning())
            return CLAIM_FAILED;
        if (CSingleInstance::Query(kSimulatorInstanceName, 200) == CSingleInstance::STATE_UP)
            break;
        if (GetTickCount() - start > waitUpMs)
            break;
        Sleep(kPollInterval);
    }
    // Not up within the wait: ask it anyway, it takes the message once it is.
    return CSingleInstance::Post(kSimulatorInstanceName, kSimulatorRestore, 0) ? CLAIM_RESTORED : CLAIM_UNREACHED;
}

void CSimulatorPresence::SetHandlers(std::function<void()> onClose, std::function<void()> onRestore)
{
    m_instance.SetHandler([onClose, onRestore](unsigned long wParam, long) {
        if (wParam != 0) {
            if (onClose)
                onClose();
        } else if (onRestore) {
            onRestore();
        }
    });
}
