#pragma once
// The thread base in place of the framework's thread class: a thread object
// that outlives its thread, created suspended and resumed, whose handle
// (the std::thread) is released by the owner once the thread has ended.
#include <condition_variable>
#include <mutex>
#include <thread>

class CWinThread {
public:
    CWinThread() = default;
    virtual ~CWinThread();  // waits for a thread that is still finishing
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts a thread that runs InitInstance and, when it returns non-zero,
    // Run; otherwise ExitInstance. With `suspended` it waits for ResumeThread.
    bool CreateThread(bool suspended = false);
    void ResumeThread();
    bool HasThreadHandle() const { return m_thread.joinable(); }
    // Closes the handle of an earlier thread: waits for it to finish its
    // last instructions (it has normally returned already).
    void CloseThreadHandle();
    std::thread::id ThreadId() const { return m_thread.get_id(); }

    virtual int InitInstance() { return 1; }
    virtual int Run() { return ExitInstance(); }
    virtual int ExitInstance() { return 0; }

    int m_bAutoDelete = 0;  // kept for the framework's contract; never deletes

private:
    void Body();
    std::thread m_thread;
    std::mutex m_gate;
    std::condition_variable m_gateCv;
    bool m_bResumed = false;
};
