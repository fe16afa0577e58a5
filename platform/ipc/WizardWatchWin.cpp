/*
 * Waits on a thread of its own for a process to end and then runs a callback once. Start() opens
 * the process and makes an event that Stop() sets to wake the thread; m_fd and m_wake[0] hold the
 * two handles as ints. The callback runs on the watching thread, so it must not call Stop(), which
 * would join itself.
 */
#include "platform/ipc/WizardWatch.h"

#include "platform/WinApi.h"

// On Windows the number given is the wizard's process id: the process
// handle turns signalled when the wizard ends, killed included.

CWizardWatch::~CWizardWatch() { Stop(); }

bool CWizardWatch::Start(int fd, std::function<void()> onGone)
{
    Stop();
    // SYNCHRONIZE is all a wait needs. The open handle pins this process, so its id cannot pass to
    // another one while we watch.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(fd));
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!process || !wake) {
        if (process)
            CloseHandle(process);
        if (wake)
            CloseHandle(wake);
        return false;
    }
    m_fd = HandleToLong(process);
    m_wake[0] = HandleToLong(wake);
    m_onGone = std::move(onGone);
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    return true;
}

void CWizardWatch::Loop()
{
    HANDLE waits[2] = {LongToHandle(m_wake[0]), LongToHandle(m_fd)};
    // Index 1 is the process. If both are signalled the wake event is reported, and the callback
    // is not run.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 && m_onGone)
        m_onGone();
}

void CWizardWatch::Stop()
{
    // The thread waits on both handles, so they are closed only after it has been joined.
    if (m_wake[0] != -1)
        SetEvent(LongToHandle(m_wake[0]));
    if (m_thread.joinable())
        m_thread.join();
    for (int* h : {&m_fd, &m_wake[0]}) {
        if (*h != -1)
            CloseHandle(LongToHandle(*h));
        *h = -1;
    }
}

const char* CWizardWatch::UsageLines()
{
    return "  --wizard-pipe PID   close when process PID ends (the wizard that starts the\n"
           "                      simulator passes its own process id, so it goes when\n"
           "                      the wizard goes)\n";
}

const char* CWizardWatch::ArgumentName() { return "a process id"; }
