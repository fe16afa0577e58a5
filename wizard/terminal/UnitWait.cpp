#include "wizard/terminal/UnitWait.h"

#include "link/InstrumentLink.h"
#include "link/LinkProtocol.h"
#include "link/LinkThread.h"
#include "platform/Clock.h"
#include "transport/ComPort.h"

CUnitWait::CUnitWait(int portIndex, std::optional<std::string> after, std::function<bool()> interrupted)
    : m_nPort(portIndex), m_after(std::move(after)), m_interrupted(std::move(interrupted))
{
}

bool CUnitWait::Pause()
{
    for (uint32_t waited = 0; waited < kPauseMs; waited += 50) {
        if (m_interrupted())
            return false;
        Sleep(50);
    }
    return true;
}

CUnitWait::EHeard CUnitWait::Ask(uint32_t answerMs)
{
    g_InstrumentLink.Reset();
    g_InstrumentLink.RequestIdentity();
    const uint32_t asked = GetTickCount();
    while (GetTickCount() - asked <= answerMs) {
        if (m_interrupted())
            return EHeard::Interrupted;
        if (g_InstrumentLink.IsIdle())
            return EHeard::Answer;
        // An adapter that is gone (or not yet there) opens no port, a line
        // that hung up passes nothing: silence too.
        if (g_InstrumentLink.LastOpenStatus() != COMM_SUCCESS || g_InstrumentLink.IsLineGone())
            break;
        Sleep(10);
    }
    return EHeard::Silence;
}

bool CUnitWait::Wait(std::string& serial)
{
    bool silent = false;  // since the unit before
    bool answered = false;
    // A unit is on a serial line (the demo's mailbox has none to swap).
    g_pfnOpenPort = &OpenComPort;
    g_InstrumentLink.SetPortNumber(m_nPort);
    g_LinkThread.Start();
    for (;;) {
        // The first query also waits out the link thread's opening.
        EHeard heard = Ask(kAnswerMs + CLinkThread::kSettleAfterOpen);
        if (heard == EHeard::Interrupted)
            break;
        if (heard == EHeard::Answer) {
            serial = ParseIdentityFields(g_InstrumentLink.GetIdentity()).strSerial;
            // The unit before, still there and never away, is no new unit; an
            // unknown serial ("") is told apart by silence alone.
            if (!m_after || silent || (!serial.empty() && serial != *m_after)) {
                answered = true;
                break;
            }
        } else {
            silent = true;
            if (g_InstrumentLink.LastOpenStatus() != COMM_SUCCESS) {
                g_LinkThread.Stop(1);  // opened again after the pause
                if (!Pause())
                    break;
                g_LinkThread.Start();
                continue;
            }
        }
        if (!Pause())
            break;
        // A line that went away (a pty closed, an adapter pulled) is opened
        // afresh: the next unit may come on a new device under the same name.
        if (g_InstrumentLink.IsLineGone()) {
            silent = true;  // the unit before went with its line
            g_InstrumentLink.RequestReopen();
        }
    }
    g_LinkThread.Stop(1);
    g_InstrumentLink.Reset();
    return answered;
}
