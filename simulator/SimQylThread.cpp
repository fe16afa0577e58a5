#include "simulator/SimQylThread.h"

#include "platform/Clock.h"
#include "simulator/SimFaultFilter.h"
#include "transport/mailbox/SerialSimMMF.h"

#include <deque>
#include <memory>

namespace {

// Replies go into the mailbox's in buffer, each replacing the one before.
// A reply the wizard has not taken yet is not replaced at once: later lines
// wait until it is taken, as bytes wait in a receive queue (the wizard's
// link thread may sit in a 100 ms write pause just when the erase's "!" is
// followed by ">OK"). Only the newest few wait, so a wizard that reads
// nothing finds no pile of stale replies.
class CMailboxSink : public ISimLineSink {
public:
    static constexpr size_t kMaxHeld = 4;  // writes

    void WriteReply(const std::string& line) override { WriteBytes(line + "\r\n"); }
    void WriteBytes(const std::string& bytes) override
    {
        m_held.push_back(bytes);
        if (m_held.size() > kMaxHeld)
            m_held.pop_front();
        Flush();
    }
    void Flush()
    {
        if (m_held.empty() || !g_pSerialSimMMF || g_pSerialSimMMF->InTextLength() > 0)
            return;
        g_pSerialSimMMF->WriteInBytes(m_held.front());
        m_held.pop_front();
    }

private:
    std::deque<std::string> m_held;
};

}  // namespace

CSimQylThread::~CSimQylThread()
{
    if (IsRunning())
        Stop(1);
}

std::string CSimQylThread::FaultError()
{
    std::lock_guard<std::mutex> lock(m_wndMutex);
    return m_strFaultError;
}

bool CSimQylThread::GetSnapshot(SSimSnapshot& out)
{
    std::lock_guard<std::mutex> lock(m_wndMutex);
    if (!m_pWnd)
        return false;
    out = m_pWnd->GetSnapshot();
    return true;
}

void CSimQylThread::RequestStop()
{
    m_bStop = 1;
    m_hWakeEvent.Set();
    std::lock_guard<std::mutex> lock(m_wndMutex);
    if (m_pMailbox)
        m_pMailbox->InterruptSendWait();
}

void CSimQylThread::SetUpgradeVersions(const std::string& master, const std::string& slave)
{
    std::lock_guard<std::mutex> lock(m_wndMutex);
    m_strUpgradeMaster = master;
    m_strUpgradeSlave = slave;
}

int CSimQylThread::Run()
{
    CMailboxSink sink;
    CSimFaultFilter faults(&sink);
    CSimQylWnd wnd(&faults);
    m_bMailboxFailed = false;
    {
        std::lock_guard<std::mutex> lock(m_wndMutex);
        m_strFaultError = faults.FaultError();
        wnd.SetUpgradeVersions(m_strUpgradeMaster, m_strUpgradeSlave);
    }
    wnd.SetStaleVersions(faults.Faults().bStaleMaster, faults.Faults().dwStaleChannels);

    auto mailbox = std::make_unique<CSerialSimMMF>();
    if (!mailbox->IsUsable()) {
        m_bMailboxFailed = true;
        return ExitInstance();
    }
    g_pSerialSimMMF = mailbox.get();
    {
        std::lock_guard<std::mutex> lock(m_wndMutex);
        m_pWnd = &wnd;
        m_pMailbox = mailbox.get();
    }

    uint32_t nextTick = GetTickCount() + kTickPeriod;
    while (!m_bStop) {
        sink.Flush();
        const uint32_t now = GetTickCount();
        const int32_t left = static_cast<int32_t>(nextTick - now);
        if (left <= 0) {
            faults.Step();
            wnd.OnTimer(1);
            // Late steps are not made up in a burst, as with a window timer.
            nextTick += kTickPeriod;
            if (static_cast<int32_t>(nextTick - now) <= 0)
                nextTick = now + kTickPeriod;
            continue;
        }
        if (faults.Muted()) {
            // A hung instrument takes nothing: the wizard's text stays in the
            // out buffer until it fills.
            m_hWakeEvent.Wait(static_cast<uint32_t>(left));
            continue;
        }
        if (m_hWakeEvent.Wait(0))
            continue;  // Stop: the loop condition decides
        // The send event cannot be waited on together with the in-process
        // wake event, so wait at most until the next step and look again.
        const CNamedEvent::WaitResult r = mailbox->m_hSendEvent.WaitEx(static_cast<uint32_t>(left));
        if (r == CNamedEvent::WAIT_FAILED) {
            Sleep(static_cast<uint32_t>(left));  // keep stepping, never spin
            continue;
        }
        if (r == CNamedEvent::WAIT_SIGNALED) {
            mailbox->ResetSendEvent();
            std::string text = mailbox->ReadOutBuffer();
            // A line that came in between the reset and the take was taken
            // with the one before and left the event set: the wake-up that
            // follows finds nothing and must not replace that line's answer.
            if (!text.empty() && faults.Take(text))
                wnd.Parse(text);
        }
    }

    {
        std::lock_guard<std::mutex> lock(m_wndMutex);
        m_pWnd = nullptr;
        m_pMailbox = nullptr;
    }
    g_pSerialSimMMF = nullptr;
    mailbox.reset();
    return ExitInstance();
}
