#pragma once
// Follows the controls of one page or dialog on its native dialog window:
// every model change is applied to the control's window, and the
// operator's typing and clicks go back to the model.
#include <cstddef>
#include <vector>

#include "ui/UiWindowView.h"

struct HWND__;
struct HBITMAP__;
struct HFONT__;
struct HDC__;
struct HBRUSH__;

class CWin32ControlsView : public CUiWindowView {
public:
    explicit CWin32ControlsView(CUiWindow& window);
    ~CWin32ControlsView() override;

    // The native dialog exists: its controls take the model's state.
    void Attach(HWND__* dialog);
    void Detach();
    HWND__* Window() const { return m_hWnd; }
    CUiWindow& Model() const { return m_window; }

    void ControlChanged(CControl& control, unsigned what) override;
    void WindowTextChanged() override;
    void ShowStateChanged(int cmdShow) override;

    // WM_COMMAND from one of the dialog's controls; true when taken.
    bool OnCommand(int nativeId, unsigned code);
    // The focus is on a control of this window.
    bool HoldsFocus() const;
    // WM_CTLCOLORSTATIC for `control`: a toned control's text in its colour
    // on the dialog's face (the brush to return), else null (the default).
    HBRUSH__* ControlColour(HWND__* control, HDC__* dc) const;

private:
    void Apply(size_t index, unsigned what);
    HWND__* Control(size_t index) const;

    CUiWindow& m_window;
    HWND__* m_hWnd = nullptr;
    std::vector<HBITMAP__*> m_bitmaps;
    std::vector<HFONT__*> m_fonts;  // large statics' own fonts
    bool m_bApplying = false;  // our own changes send notifications too
};
