#pragma once
// The native Win32 backend: a sheet is the system's property sheet in
// Wizard97 mode (CWin32SheetWindow), a dialog a window from its template
// (CWin32DialogWindow), boxes are the system's message boxes. The backend
// runs their modal loops, the timers, the keep-alive waits and the help
// window. The page model keeps deciding every move; the native sheet only
// shows. Construct and use it on the user-interface thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ui/UiBackend.h"
#include "ui/UiDefs.h"

struct HWND__;
struct tagMSG;
class CWin32HelpWindow;
class CWin32TopWindow;

class CWin32Backend : public CUiBackend {
public:
    CWin32Backend();
    ~CWin32Backend() override;

    int RunModal(CUiWindow& window) override;
    void WindowEnded(CUiWindow& window) override;
    void WindowDestroyed(CUiWindow& window) override;
    void SetTimer(CUiWindow& window, unsigned id, uint32_t ms) override;
    void KillTimer(CUiWindow& window, unsigned id) override;
    int MessageBox(const CMessageBoxInfo& info) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void WaitKeepingEventLoop(uint32_t ms) override;
    void ShowHelp(int topic) override;
    void Beep(unsigned frequency, unsigned ms) override;
    bool OpenDocument(const std::string& path) override;
    void BringToFront() override;

    // The first window shown takes this command (started minimised:
    // SW_SHOWMINIMIZED); the process's start-up information counts too.
    void SetStartupShowCommand(int cmdShow) { m_nStartupShow = cmdShow; }
    // When set, message boxes are answered by the function and not shown.
    void SetMessageBoxAnswerer(std::function<int(const CMessageBoxInfo&)> answerer);

    // The native window of a sheet or dialog (a page: its sheet's).
    HWND__* TopHwnd(const CUiWindow& window) const;
    CWin32HelpWindow* HelpWindow() const { return m_pHelp.get(); }
    bool IsWaiting() const { return m_nWaiting > 0; }
    int WaitCursorDepth() const { return m_nWaitCursor; }

    // --- for the windows' procedures ---------------------------------------
    void NoteCloseDuringWait(const CUiWindow& window);
    bool SetWaitCursorIfBusy();

private:
    void WakeForPosted() override;
    bool CanRunPosted() const override { return m_nWaiting == 0; }
    bool Create(CUiWindow& window);
    void Close(CUiWindow& window);
    void Show(CUiWindow& window, HWND__* hwnd);
    // Alt+key, dialog keys; true when the message was used up.
    bool PreTranslate(tagMSG& msg);
    static intptr_t __stdcall PumpProc(HWND__* hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam);

    HWND__* m_hPump = nullptr;  // message-only: timers and posted work
    std::map<const CUiWindow*, std::unique_ptr<CWin32TopWindow>> m_tops;
    struct CLoop {
        bool* destroyed;
    };
    std::map<const CUiWindow*, CLoop> m_loops;
    std::map<uintptr_t, std::pair<CUiWindow*, unsigned>> m_timers;  // native id: window, id
    std::map<std::pair<const CUiWindow*, unsigned>, uintptr_t> m_timerIds;
    uintptr_t m_nNextTimer = 1;
    std::unique_ptr<CWin32HelpWindow> m_pHelp;
    std::function<int(const CMessageBoxInfo&)> m_answerer;
    int m_nStartupShow = SW_SHOW;
    bool m_bShownOne = false;
    int m_nWaitCursor = 0;
    int m_nWaiting = 0;
    const CUiWindow* m_pWaitWindow = nullptr;
    bool m_bCloseDuringWait = false;
};
