#include "transport/mailbox/SimSendThread.h"

#include "transport/mailbox/SerialSimMMF.h"

namespace {
// The send event is a cross-process object and the wake event a local one,
// so the wait for either goes in slices; a stop is seen within one.
constexpr uint32_t kSliceMs = 50;
constexpr uint32_t kSettleMs = 500;
}  // namespace

int CSimSendThread::Run()
{
    while (!m_bStop) {
        for (;;) {
            if (m_bStop || m_hWakeEvent.Wait(0))
                break;
            if (m_pMailbox ? m_pMailbox->WaitSendEvent(kSliceMs) : m_hWakeEvent.Wait(kSliceMs))
                break;
        }
        m_hWakeEvent.Wait(kSettleMs);
        if (m_pMailbox) {
            m_pMailbox->ClearOutBuffer();
            m_pMailbox->ResetSendEvent();
        }
    }
    return ExitInstance();
}
