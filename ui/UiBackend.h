#pragma once
// The windowing back end behind the page model: the Qt one draws real
// windows, the headless one keeps everything in memory. One is installed
// per process; all calls but Post come on the user-interface thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/MessageBoxInfo.h"
#include "ui/PostedQueue.h"

class CUiWindow;

class CUiBackend {
public:
    virtual ~CUiBackend() = default;

    // Shows a sheet or dialog and runs its modal loop until EndDialog;
    // returns the window's result, or -1 when the run could not go on.
    virtual int RunModal(CUiWindow& window) = 0;
    // The window called EndDialog; its modal loop should return.
    virtual void WindowEnded(CUiWindow& window) { (void)window; }
    // The window is going away (destroyed or removed from its sheet).
    virtual void WindowDestroyed(CUiWindow& window) = 0;

    virtual void SetTimer(CUiWindow& window, unsigned id, uint32_t ms) = 0;
    virtual void KillTimer(CUiWindow& window, unsigned id) = 0;

    virtual int MessageBox(const CMessageBoxInfo& info) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual void WaitKeepingEventLoop(uint32_t ms) = 0;
    virtual void ShowHelp(int topic) = 0;
    // Sounds the tone without blocking; callers that must pause sleep.
    virtual void Beep(unsigned frequency, unsigned ms) = 0;
    // Opens a document (the run log) in the desktop's viewer for its kind;
    // false when there is none to hand it to.
    virtual bool OpenDocument(const std::string& path) = 0;
    // Raises the active top window (an open dialog, else the main window),
    // showing or restoring it first.
    virtual void BringToFront() = 0;
    // Runs `fn` on the user-interface thread from its event loop. Safe
    // from any thread; the way other threads reach the windows.
    void Post(std::function<void()> fn);

    // Top windows in modal order, the innermost last.
    const std::vector<CUiWindow*>& ModalStack() const { return m_modal; }
    CUiWindow* TopWindow() const { return m_modal.empty() ? nullptr : m_modal.back(); }

    // Help topics are HTML files <dir>/topic<id>.html.
    void SetHelpDirectory(const std::string& dir) { m_strHelpDir = dir; }
    const std::string& HelpDirectory() const { return m_strHelpDir; }
    std::string HelpTopicPath(int topic) const;

    // Caption of message boxes that name none.
    void SetApplicationTitle(const std::string& title) { m_strAppTitle = title; }
    const std::string& ApplicationTitle() const { return m_strAppTitle; }

protected:
    void PushModal(CUiWindow& window) { m_modal.push_back(&window); }
    void PopModal(CUiWindow& window);

    // Posted work: the backend's loop is woken after each Post and runs the
    // queue with DrainPosted, which stops early when CanRunPosted says no.
    virtual void WakeForPosted() {}
    virtual bool CanRunPosted() const { return true; }
    void DrainPosted();
    CPostedQueue& PostedQueue() { return m_posted; }

private:
    std::vector<CUiWindow*> m_modal;
    CPostedQueue m_posted;
    std::string m_strHelpDir = ".";
    std::string m_strAppTitle;
};

// A message box with no owner window (before or after the windows);
// an empty caption takes the application title.
int UiMessageBox(const std::string& text, unsigned flags, const std::string& caption = std::string());

// The process's backend. UiBackend() throws std::logic_error when none is
// installed; HasUiBackend() tells without throwing. Installing one also
// routes the platform wait cursor to it.
CUiBackend& UiBackend();
bool HasUiBackend();
void SetUiBackend(CUiBackend* backend);  // nullptr uninstalls
