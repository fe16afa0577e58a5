#pragma once
// The in-memory backend: windows, controls, timers and message boxes with
// no display. Its loops run on the platform clock, so a CManualClock drives
// timers deterministically (the loop moves the clock on to the next due
// timer). Tests drive it with the calls below; a terminal front end follows
// it through an observer and answers message boxes with an answerer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/UiBackend.h"

class CControl;
class CDialog;
class CHeadlessObserver;
class CPropertyPageEx;
class CPropertySheetEx;
class CUiWindowView;

struct CControlState {
    bool exists = false;
    bool visible = false;
    bool enabled = false;
    bool isDefault = false;
    int check = 0;
    std::string text;
};

struct CMessageBoxRecord {
    CMessageBoxInfo info;
    int answer = 0;
    bool answered = false;  // false: nobody answered, the run was stopped
};

class CHeadlessBackend : public CUiBackend {
public:
    CHeadlessBackend();
    ~CHeadlessBackend() override;

    // --- CUiBackend ---------------------------------------------------------
    int RunModal(CUiWindow& window) override;
    void WindowEnded(CUiWindow& window) override;
    void WindowDestroyed(CUiWindow& window) override;
    void SetTimer(CUiWindow& window, unsigned id, uint32_t ms) override;
    void KillTimer(CUiWindow& window, unsigned id) override;
    int MessageBox(const CMessageBoxInfo& info) override;
    void BeginWaitCursor() override { ++m_nWaitCursor; }
    void EndWaitCursor() override;
    void WaitKeepingEventLoop(uint32_t ms) override;
    void ShowHelp(int topic) override;
    void Beep(unsigned frequency, unsigned ms) override;
    void BringToFront() override;
    bool OpenDocument(const std::string& path) override;

    // --- driving --------------------------------------------------------------
    // Shows a sheet or dialog (its OnInitDialog runs, a sheet activates its
    // first page) without running a loop; drive it with the calls below.
    void Create(CUiWindow& window);
    // Run the loop for `ms` of clock time: posted work, due timers. False
    // when the run was stopped by an error (see Error()).
    bool RunFor(uint32_t ms);
    // Run until `done` holds, at most `limitMs` of clock time; returns `done`.
    bool RunUntil(const std::function<bool()>& done, uint32_t limitMs);
    // Runs what is posted now (a handler's posted requests). False on error.
    bool ProcessPosted();

    // Operator actions on the top window: ignored (false) when the control
    // is missing, disabled or hidden. Sheet buttons and the active page's
    // controls are both reachable through the sheet.
    bool Click(int id);
    bool Click(CUiWindow& window, int id);
    bool SetCheck(int id, int state);                   // clicks the check box if needed
    bool TypeText(int id, const std::string& text);     // an edit's text
    // Alt+key (F4, F5, letters as 'N'): the page's hook first when the
    // focus is inside the page, then the window's own keys (Alt+F4 closes,
    // Alt+letter presses the button with that mnemonic).
    bool SendSysKey(int key, bool focusInPage = true);
    bool PressEnter();   // the default button
    bool PressEscape();  // as Cancel
    void Close();        // the close box of the top window
    bool SysCommand(unsigned id);

    // --- what the operator would see ----------------------------------------
    CPropertySheetEx* Sheet() const;       // the outermost open sheet
    CPropertyPageEx* ActivePage() const;   // its active page
    CControlState ButtonState(int id) const;
    std::string Text(int id) const { return ButtonState(id).text; }
    const std::vector<CMessageBoxRecord>& MessageBoxes() const { return m_boxes; }
    void ClearMessageBoxes() { m_boxes.clear(); }
    const std::vector<int>& HelpTopics() const { return m_help; }
    const std::vector<std::string>& OpenedDocuments() const { return m_opened; }
    struct CTone {
        unsigned frequency, ms;
    };
    const std::vector<CTone>& Tones() const { return m_tones; }
    int WaitCursorDepth() const { return m_nWaitCursor; }
    int BringToFrontCount() const { return m_nBringToFront; }
    std::vector<unsigned> ActiveTimers(const CUiWindow& window) const;

    // --- answers and observers ------------------------------------------------
    void SetMessageBoxAnswerer(std::function<int(const CMessageBoxInfo&)> answerer);
    // Called once for every modal dialog, after its OnInitDialog: type,
    // click OK or Cancel. A dialog left open runs its loop on; under a
    // manual clock with nothing left to do that is an error.
    void SetDialogDriver(std::function<void(CDialog&)> driver);
    void AddObserver(CHeadlessObserver* observer);
    void RemoveObserver(CHeadlessObserver* observer);
    // Real time to pause before each manual-clock step, so that worker
    // threads keep pace with a clock that jumps.
    void SetManualClockPacing(std::chrono::microseconds pause) { m_pacing = pause; }

    // --- errors ---------------------------------------------------------------
    bool HasError() const { return !m_strError.empty(); }
    const std::string& Error() const { return m_strError; }
    void ClearError() { m_strError.clear(); }

    // For the views (internal).
    void NotifyControlChanged(CUiWindow& window, CControl& control, unsigned what);
    void NotifyPageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page);
    void AttachView(CUiWindow& window);
    void DetachView(CUiWindow& window);

private:
    struct CTimer {
        CUiWindow* window;
        unsigned id;
        uint32_t period;  // ms
        uint32_t due;     // clock ticks
        uint64_t seq;
    };

    // `pollDone`: `done` may change on another thread, so it is looked at
    // every slice and not only when a timer or posted work woke the loop.
    bool Pump(const std::function<bool()>& done, bool limited, uint32_t limitMs, bool pollDone);
    void FinalizeEnded();
    void Fail(const std::string& text);
    CTimer* NextTimer();
    CUiWindow* Top() const { return TopWindow(); }
    void Open(CUiWindow& window);

    std::map<CUiWindow*, std::unique_ptr<CUiWindowView>> m_views;
    std::vector<CTimer> m_timers;
    uint64_t m_nTimerSeq = 0;
    std::vector<CUiWindow*> m_ended;

    std::function<int(const CMessageBoxInfo&)> m_answerer;
    std::function<void(CDialog&)> m_dialogDriver;
    std::vector<CHeadlessObserver*> m_observers;
    std::vector<CMessageBoxRecord> m_boxes;
    std::vector<int> m_help;
    std::vector<std::string> m_opened;
    std::vector<CTone> m_tones;
    std::string m_strError;
    std::chrono::microseconds m_pacing{0};
    int m_nWaitCursor = 0;
    int m_nBringToFront = 0;
    int m_nWaiting = 0;  // inside WaitKeepingEventLoop
};
