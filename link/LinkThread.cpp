#include "link/LinkThread.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"

CLinkThread g_LinkThread;

CLinkThread::CLinkThread(CInstrumentLink& link) : m_link(link) {}

int CLinkThread::Run()
{
    m_link.SetWakeEvent(&m_hWakeEvent);
    m_link.Open();
    ::Sleep(kSettleAfterOpen);
    BeginBeat();
    // The stop flag is looked at only after a whole pass, so a stop waits
    // for the send step's pauses to end.
    do {
        Pass();
    } while (!m_bStop);
    m_link.Close();
    m_link.SetWakeEvent(nullptr);
    return ExitInstance();
}

void CLinkThread::BeginBeat()
{
    m_dwDeadline = GetTickCount() + kCycleWait;
}

void CLinkThread::Pass()
{
    m_link.ReceiveStep();
    m_link.SendStep();
    const uint32_t now = GetTickCount();
    // Each deadline is the previous one plus a cycle, however long the pass
    // took; beats lost in a long protocol pause are skipped, not made up,
    // and a master line that left late moves the beat with it.
    if (uint32_t delay = m_link.NextLineDelay(); delay > 0) {
        m_dwDeadline = now + delay;
    } else if (TickReached(now, m_dwDeadline)) {
        m_dwDeadline += ((now - m_dwDeadline) / kCycleWait + 1) * kCycleWait;
    }
    // An idle engine has nothing to time: it waits longer, and a request
    // (which sets the wake event) or bytes on the line end the wait at once.
    uint32_t limit = m_dwDeadline;
    if (m_link.IsIdle())
        limit += kIdleWait - kCycleWait;
    m_link.WaitReceive(m_hWakeEvent, limit);
}
