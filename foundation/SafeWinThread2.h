#pragma once
// A worker thread object that can be started, asked to stop, waited for and
// started again any number of times. A subclass supplies Run: loop until
// m_bStop, waiting on m_hWakeEvent, and end by returning ExitInstance().
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/WinThread.h"

#include <atomic>

class CSafeWinThread2 : public CWinThread {
public:
    CSafeWinThread2();
    // Owners Stop(1) first; a thread still running is stopped and waited
    // for here, since it would otherwise outlive the members it uses.
    ~CSafeWinThread2() override;

    void Start();
    void Stop(int wait);
    int IsRunning();
    void CloseDuplicateHandle();

    int InitInstance() override;
    int Run() override;
    int ExitInstance() override;

    std::atomic<int> m_bStop{0};
    CEvent m_hWakeEvent{false, false};  // auto-reset

protected:
    CCriticalSection m_csState;
    bool m_hRunning = false;  // set from Start until the thread's ExitInstance
};
