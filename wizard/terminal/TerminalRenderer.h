#pragma once
// Prints what the wizard shows, as it changes: each page's header title and
// texts when it becomes active, then only what changes (appended text,
// check marks), progress bars as one redrawn line with the counter and the
// time remaining, and message boxes with their numbered answers.
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/headless/HeadlessObserver.h"
#include "wizard/terminal/BoxPolicy.h"
#include "wizard/terminal/TerminalIo.h"

class CDialog;

class CTerminalRenderer : public CHeadlessObserver {
public:
    explicit CTerminalRenderer(CTerminalIo& io);

    // Static texts shown on the progress line instead of on their own
    // (record counter, time remaining).
    void SetProgressTexts(const std::set<int>& ids) { m_progressTextIds = ids; }
    // Non-tty output: a plain progress line at least this often (real time).
    void SetProgressInterval(std::chrono::milliseconds interval) { m_progressInterval = interval; }

    // --- CHeadlessObserver ---------------------------------------------------
    void WindowOpened(CUiWindow& window) override;
    void WindowClosed(CUiWindow& window, int result) override;
    void PageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page) override;
    void ControlChanged(CUiWindow& window, CControl& control, unsigned what) override;
    void HelpShown(int topic, const std::string& path) override;
    void Waiting(uint32_t ms) override;

    // Prints the active page's title and texts unless this activation was
    // printed already.
    void AnnounceActivePage();
    // A box as the operator would see it, with its numbered answers.
    void PrintBox(const CMessageBoxInfo& info, const CBoxClass& cls);
    // A line of the front end's own (choices taken, notes).
    void Note(const std::string& text);
    // Ends a pending progress line, printing its last state where the
    // periodic lines left it out.
    void FlushProgress();

    // Clock tick of the last change seen on the active page (waits count
    // as change until they end).
    uint32_t LastChange() const { return m_dwLastChange; }
    CPropertySheetEx* Sheet() const { return m_pSheet; }

    // Word-wrapped text (lines longer than `width` broken at blanks).
    static std::string Wrap(const std::string& text, size_t width = 78);
    // "[#####-----]  50%" for a position in a range.
    static std::string ProgressBar(int lower, int upper, int pos, int width = 30);

private:
    struct CShown {
        std::string text;
        int check = -1;
    };
    void PrintWindow(CUiWindow& window);
    std::string Rows(std::vector<CControl*> controls);
    void PrintTextChange(CControl& control);
    void PrintCheckChange(CControl& control);
    void DrawProgress(bool force);
    bool IsProgressText(const CControl& control) const;
    std::string Describe(const CControl& control) const;
    void Touch();

    CTerminalIo& m_io;
    CPropertySheetEx* m_pSheet = nullptr;
    CPropertyPageEx* m_pAnnounced = nullptr;
    std::map<const CControl*, CShown> m_shown;
    // The running text whose line the cursor stands on (continuations).
    const CControl* m_pLastText = nullptr;
    unsigned long m_nLastTextWrites = 0;

    std::set<int> m_progressTextIds;
    CControl* m_pBar = nullptr;
    int m_nLastPercent = -1;
    int m_nNextPlainPercent = 0;
    bool m_bUnprinted = false;
    std::string m_strLastProgress;
    std::chrono::steady_clock::time_point m_tLastDraw{};
    std::chrono::milliseconds m_progressInterval{5000};

    uint32_t m_dwLastChange = 0;
};
