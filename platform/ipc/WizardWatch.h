#pragma once
// The simulator's side of the pipe a wizard hands to the simulator it starts
// (option --wizard-pipe): the wizard holds the other end for as long as it
// lives and never writes, so the end of the pipe means the wizard is gone,
// killed included. A simulator started by hand has no such pipe and stays.
#include <functional>
#include <thread>

class CWizardWatch {
public:
    CWizardWatch() = default;
    ~CWizardWatch();  // Stop()
    CWizardWatch(const CWizardWatch&) = delete;
    CWizardWatch& operator=(const CWizardWatch&) = delete;

    // Watches `fd` (taken over: closed by Stop) on a thread of its own;
    // `onGone` runs once there when the wizard is gone. false when `fd` is
    // not an open pipe or the thread cannot start.
    bool Start(int fd, std::function<void()> onGone);
    void Stop();
    bool IsWatching() const { return m_thread.joinable(); }

    // What the option takes on this system, for the usage text and its
    // errors: a pipe's descriptor here, the wizard's process id on Windows.
    static const char* UsageLines();    // the option's lines of the usage text
    static const char* ArgumentName();  // "a file descriptor", "a process id"

private:
    void Loop();

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::function<void()> m_onGone;
    std::thread m_thread;
};
