#pragma once
// A per-user named event, manual or auto reset, shared by every process that
// opens the same name. Built on a futex in shared memory, so a waiter killed
// in the middle of a wait leaves nothing behind that could block others.
//
// Waiting for it together with something local: WaitEx() also ends when any
// thread of this process calls Interrupt() on the same object (a local wake
// that is remembered until the next WaitEx consumes it, like an auto-reset
// event). A loop that must also watch an in-process CEvent waits in slices
// instead: WaitEx(slice) and look at the CEvent between slices.
#include "platform/ipc/SharedSegment.h"

#include <atomic>
#include <cstdint>
#include <string>

class CNamedEvent {
public:
    enum WaitResult { WAIT_SIGNALED = 0, WAIT_TIMEOUT = 1, WAIT_INTERRUPTED = 2, WAIT_FAILED = 3 };

    CNamedEvent() = default;
    ~CNamedEvent();
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    // Creates the event `name` (with the reset mode and initial state given)
    // or opens the existing one, which keeps its own mode and state.
    bool Open(const std::string& name, bool manualReset, bool initiallySet);
    void Close();
    bool IsOpen() const;
    bool Created() const;
    bool IsManualReset() const;

    bool Set();
    bool Reset();
    bool IsSet() const;
    // true when signalled within `ms` clock milliseconds (INFINITE_WAIT: no
    // limit); an auto-reset event is consumed by the wait that sees it.
    // Also ends (false) on Interrupt().
    bool Wait(uint32_t ms);
    WaitResult WaitEx(uint32_t ms);
    void Interrupt();

private:
    struct Shared {
        // bit 0: signalled; the rest counts wake-ups that are no signal, so a
        // waiter about to sleep notices them.
        std::atomic<uint32_t> word;
        uint32_t manual;
    };
    Shared* State() const { return static_cast<Shared*>(m_segment.Data()); }
    bool TryConsume(Shared* s, uint32_t& seen);

    CSharedSegment m_segment;
    void* m_hNative = nullptr;     // the system's own event, where it has named ones
    void* m_hInterrupt = nullptr;  // its local wake for Interrupt()
    std::atomic<bool> m_bInterrupt{false};
    bool m_bCreated = false;  // where the system keeps mode and creation itself
    bool m_bManual = false;
};
