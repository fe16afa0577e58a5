/*
 * Borrows the process-wide VORLANE_IPC_NAMESPACE for the simulator calls, which take no namespace
 * argument, then restores it.
 */
#include "LeftoverSimulator.h"

#include "platform/ipc/SimulatorClient.h"

#include <chrono>
#include <cstdlib>
#include <thread>

bool CloseLeftoverSimulator(const std::string& ipcNamespace)
{
    const char* old = std::getenv("VORLANE_IPC_NAMESPACE");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    setenv("VORLANE_IPC_NAMESPACE", ipcNamespace.c_str(), 1);
    bool present = false;
    for (int i = 0; i < 50 && (present = CSimulatorClient::IsSimulatorPresent()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (present)
        CSimulatorClient::SendSimulatorMessage(1);
    if (old)
        setenv("VORLANE_IPC_NAMESPACE", saved.c_str(), 1);
    else
        unsetenv("VORLANE_IPC_NAMESPACE");
    // Still the last poll's answer, taken before the message was sent.
    return present;
}
