/*
 * Starts a thread whose body first waits at a gate, a flag under a mutex with a condition
 * variable, so a ResumeThread that comes before the body reaches its wait is not lost.
 */
#include "platform/WinThread.h"

CWinThread::~CWinThread() { CloseThreadHandle(); }

bool CWinThread::CreateThread(bool suspended)
{
    {
        std::lock_guard<std::mutex> lock(m_gate);
        m_bResumed = !suspended;
    }
    try {
        m_thread = std::thread(&CWinThread::Body, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CWinThread::ResumeThread()
{
    std::lock_guard<std::mutex> lock(m_gate);
    m_bResumed = true;
    m_gateCv.notify_all();
}

void CWinThread::CloseThreadHandle()
{
    if (!m_thread.joinable())
        return;
    // A thread cannot join itself, so a close made from the thread's own code detaches it instead.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void CWinThread::Body()
{
    {
        std::unique_lock<std::mutex> lock(m_gate);
        m_gateCv.wait(lock, [this] { return m_bResumed; });
    }
    if (InitInstance())
        Run();
    else
        ExitInstance();
}
