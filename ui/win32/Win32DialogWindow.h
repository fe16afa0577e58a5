#pragma once
// A modal dialog's native window, made from its template: the controls
// follow the model, the buttons, the close box and the system menu go to it.
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/win32/Win32TopWindow.h"

class CWin32ControlsView;

class CWin32DialogWindow : public CWin32TopWindow {
public:
    CWin32DialogWindow(CWin32Backend& backend, CUiWindow& model);
    ~CWin32DialogWindow() override;

    bool Create(HWND__* owner) override;
    void DetachModel() override;

private:
    static intptr_t __stdcall Proc(HWND__* hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam);

    std::unique_ptr<CWin32ControlsView> m_pView;
    std::vector<uint32_t> m_template;  // the system reads it while the dialog lives
};
