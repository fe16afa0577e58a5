#include "foundation/SafeWinThread2.h"

#include "platform/Clock.h"

CSafeWinThread2::CSafeWinThread2() = default;

CSafeWinThread2::~CSafeWinThread2()
{
    // Owners stop the thread first; one that did not would leave it running
    // on members that are about to go, so end it here rather than crash.
    if (IsRunning())
        Stop(1);
    CloseThreadHandle();
}

void CSafeWinThread2::Start()
{
    CSingleLock lock(m_csState);
    if (m_hRunning)
        return;
    // The earlier thread has run its last locked step; let it finish.
    CloseThreadHandle();
    if (!CreateThread(true))
        return;
    m_hRunning = true;
    m_hWakeEvent.Reset();
    m_bStop = 0;
    ResumeThread();
}

void CSafeWinThread2::Stop(int wait)
{
    m_bStop = 1;
    m_hWakeEvent.Set();
    Sleep(100);
    if (!wait)
        return;
    for (;;) {
        Sleep(10);
        CSingleLock lock(m_csState);
        if (!m_hRunning)
            break;
    }
}

int CSafeWinThread2::IsRunning()
{
    CSingleLock lock(m_csState);
    return m_hRunning ? 1 : 0;
}

void CSafeWinThread2::CloseDuplicateHandle()
{
    CSingleLock lock(m_csState);
    m_hRunning = false;
}

int CSafeWinThread2::InitInstance()
{
    m_bAutoDelete = 0;
    // m_bStop was cleared by Start before the thread was resumed; clearing
    // it again here would lose a Stop that came in before this line.
    return 1;
}

int CSafeWinThread2::Run()
{
    while (!m_bStop) {
        m_hWakeEvent.Wait(1000);
    }
    return ExitInstance();
}

int CSafeWinThread2::ExitInstance()
{
    CloseDuplicateHandle();
    CWinThread::ExitInstance();
    return 0;
}
