#include "simulator/app/MailboxEngine.h"

bool CMailboxEngine::Start()
{
    m_thread.Start();
    return true;
}

void CMailboxEngine::Stop()
{
    m_thread.RequestStop();
    m_thread.Stop(1);
}

std::string CMailboxEngine::Failure() const
{
    return m_thread.MailboxFailed() ? "the mailbox could not be opened" : std::string();
}
