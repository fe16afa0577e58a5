#include "link/LinkThread.h"

#include "platform/Clock.h"

CLinkThread g_LinkThread;

CLinkThread::CLinkThread(CInstrumentLink& link) : m_link(link) {}

int CLinkThread::Run()
{
    m_link.Open();
    ::Sleep(kSettleAfterOpen);
    // The stop flag is looked at only after a whole cycle, so a stop waits
    // for the send step's pauses to end.
    do {
        m_link.ReceiveStep();
        m_link.SendStep();
        m_hWakeEvent.Wait(kCycleWait);
    } while (!m_bStop);
    m_link.Close();
    return ExitInstance();
}
