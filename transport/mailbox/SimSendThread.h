#pragma once
// The mailbox's watcher thread: once started it empties the out buffer half
// a second after each send event. Neither program starts it; the mailbox
// only owns it and stops it when it goes.
#include "foundation/SafeWinThread2.h"

class CSerialSimMMF;

class CSimSendThread : public CSafeWinThread2 {
public:
    CSimSendThread() = default;
    int Run() override;

    CSerialSimMMF* m_pMailbox = nullptr;  // the owner
};
