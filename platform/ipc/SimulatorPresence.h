#pragma once
// The simulator's side of its presence: the first simulator owns the
// instance and is told to close (wParam 1) or restore its dialog (0); a later
// start waits a little for the first one to be up, asks it to restore its
// dialog, and ends.
#include "platform/ipc/SingleInstance.h"

#include <cstdint>
#include <functional>
#include <string>

class CSimulatorPresence {
public:
    enum ClaimResult {
        CLAIM_FIRST,       // we are the simulator now
        CLAIM_RESTORED,    // another one runs and was asked to restore its dialog
        CLAIM_UNREACHED,   // another one holds the presence but took no message
        CLAIM_FAILED       // no presence could be set up (Error())
    };

    CSimulatorPresence();
    CSimulatorPresence(const CSimulatorPresence&) = delete;
    CSimulatorPresence& operator=(const CSimulatorPresence&) = delete;

    // Owns the presence, or, when another simulator holds it, waits up to
    // `waitUpMs` clock milliseconds for it to be up and asks it to restore.
    ClaimResult Claim(uint32_t waitUpMs = 5000);
    // The dialog is up: later starts stop waiting.
    void SetUp() { m_instance.SetUp(true); }
    // Gives the presence up: the next start is the first again.
    void Release() { m_instance.Close(); }

    void SetHandlers(std::function<void()> onClose, std::function<void()> onRestore);
    int NotifyFd() const { return m_instance.NotifyFd(); }
    int Dispatch() { return m_instance.Dispatch(); }
    const std::string& Error() const { return m_instance.Error(); }

private:
    CSingleInstance m_instance;
};
