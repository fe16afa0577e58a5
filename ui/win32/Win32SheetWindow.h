#pragma once
// The wizard sheet's native window: the system's property sheet in
// Wizard97 mode (exterior pages over the watermark, interior pages under
// the header band), one in-memory page template per model page. The page
// model decides every move; the native sheet only shows: its button
// clicks, the close box and help go to the model, and the view moves the
// native sheet to the model's page. The header band is painted here so it
// follows the model, and counts a keep-alive wait down.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/UiWindowView.h"
#include "ui/win32/Win32TopWindow.h"

struct HBITMAP__;
struct HDC__;
struct tagRECT;
class CPropertySheetEx;
class CWin32ControlsView;

class CWin32SheetWindow : public CWin32TopWindow, public CUiWindowView {
public:
    CWin32SheetWindow(CWin32Backend& backend, CPropertySheetEx& sheet);
    ~CWin32SheetWindow() override;

    bool Create(HWND__* owner) override;
    void DetachModel() override;
    CWin32SheetWindow* AsSheet() override { return this; }
    // The model as a sheet; null once it is being destroyed (its window
    // goes with it, and may still hear messages meanwhile).
    CPropertySheetEx* Sheet() const;

    // --- the sheet's view ----------------------------------------------------
    void ControlChanged(CControl& control, unsigned what) override;
    void WindowTextChanged() override;
    void ShowStateChanged(int cmdShow) override;
    void PageRemoved(CPropertyPageEx& page) override;
    void PageActivating(CPropertyPageEx* page) override;
    void ActivePageChanged(CPropertyPageEx* page) override;
    void HeaderMarkChanged() override;

    // A page being activated is drawn at once, before the box it raises.
    void ShowPendingPage();
    // The keyboard onto the active page's first stop, else the default
    // button, else the first usable button of the row.
    void FocusIntoPage();
    CWin32ControlsView* ActivePageView() const;

    // A keep-alive wait on an interior page counts down in the header band
    // ("Waiting: N s left"); a Cancel noticed meanwhile keeps the button
    // down and says so until the wait ends and the question is asked.
    void BeginWait(uint32_t ms);
    void UpdateWait(uint32_t leftMs);
    void NoteCancelDuringWait();
    void EndWait();

private:
    void UpdateHeader(int index);
    void ApplySheetButton(int id);
    int DefaultButton() const;
    void RequestClose();
    void PaintHeader(HDC__* dc);
    void RepaintHeader();
    // The system's line under the header band, in this window's client
    // coordinates; false when there is none.
    bool HeaderLine(tagRECT& line) const;
    // The active page's view when that page shows the header band (an
    // interior page), else null.
    CWin32ControlsView* HeaderPageView() const;
    static intptr_t __stdcall SubclassProc(HWND__* hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam,
                                           uintptr_t id, uintptr_t data);

    std::vector<std::unique_ptr<CWin32ControlsView>> m_pages;
    // The templates and titles stay while the window lives: the system may
    // still point at them.
    std::vector<std::vector<uint32_t>> m_templates;
    std::vector<std::wstring> m_titles, m_subtitles;
    HBITMAP__* m_hWatermark = nullptr;
    HBITMAP__* m_hHeader = nullptr;
    CPropertyPageEx* m_pPending = nullptr;  // being activated
    bool m_bPendingDrawn = false;           // ... and already drawn

    static constexpr int kWaitLineId = 0x3F10;
    HWND__* m_hWaitLine = nullptr;
    uint32_t m_dwLastLeft = 0;  // ms
    unsigned m_nShownSecs = ~0u;
    bool m_bCancelNoticed = false;
};
