/*
 * Makes a native dialog from a model's template and routes its messages back to the model. Create
 * hangs a controls view on the model, then makes the window; WM_INITDIALOG arrives inside that
 * call, stores the object in DWLP_USER and attaches the view. Proc offers a control's command to
 * the view first and handles OK and Cancel itself. While the backend is waiting, commands are
 * swallowed and a close is only noted. WM_DESTROY detaches the view.
 */
#include "ui/win32/Win32DialogWindow.h"

#include "ui/UiWindow.h"
#include "ui/win32/Win32Backend.h"
#include "ui/win32/Win32ControlsView.h"
#include "ui/win32/Win32Template.h"

#include "platform/WinApi.h"

CWin32DialogWindow::CWin32DialogWindow(CWin32Backend& backend, CUiWindow& model) : CWin32TopWindow(backend, model) {}

CWin32DialogWindow::~CWin32DialogWindow() = default;

bool CWin32DialogWindow::Create(HWND owner)
{
    m_hOwner = owner;
    m_pView = std::make_unique<CWin32ControlsView>(m_model);
    m_model.SetView(m_pView.get());
    bool topLevel = owner == nullptr;
    m_template = BuildWin32Template(m_model.Template(), EWin32TemplateUse::Dialog, topLevel);
    HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(m_template.data()),
                                           owner, Proc, reinterpret_cast<LPARAM>(this));
    if (!hwnd) {
        // The model must not go on notifying a view that never got a window.
        m_model.SetView(nullptr);
        return false;
    }
    m_hWnd = hwnd;
    if (!m_model.GetWindowText().empty() || !m_model.Template().caption.empty())
        SetWindowTextW(hwnd, Widen(m_model.GetWindowText().empty() ? m_model.Template().caption
                                                                   : m_model.GetWindowText())
                                 .c_str());
    return true;
}

void CWin32DialogWindow::DetachModel()
{
    // Cleared only while it is still this window's view, so that one set since then stays in
    // place.
    if (m_model.View() == m_pView.get())
        m_model.SetView(nullptr);
}

intptr_t __stdcall CWin32DialogWindow::Proc(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
    // Null until WM_INITDIALOG has run; earlier messages such as WM_SETFONT find no object, hence
    // the tests of top below.
    auto* top = reinterpret_cast<CWin32DialogWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        top = reinterpret_cast<CWin32DialogWindow*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(top));
        top->m_hWnd = hwnd;
        top->m_pView->Attach(hwnd);
        return TRUE;
    case WM_COMMAND: {
        if (!top)
            return FALSE;
        int id = LOWORD(wParam);
        if (top->m_backend.IsWaiting()) {
            if (id == IDCANCEL)
                top->m_backend.NoteCloseDuringWait(top->m_model);
            return TRUE;
        }
        if (lParam && top->m_pView->OnCommand(id, HIWORD(wParam)))
            return TRUE;
        if (id == IDCANCEL)
            top->m_model.OnCloseRequest();
        else if (id == IDOK)
            top->m_model.DispatchCommand(IDOK);
        return TRUE;
    }
    case WM_CLOSE:
        if (top) {
            if (top->m_backend.IsWaiting())
                top->m_backend.NoteCloseDuringWait(top->m_model);
            else
                top->m_model.OnCloseRequest();
        }
        return TRUE;
    case WM_SYSCOMMAND:
        // The system's own commands start at 0xF000, so a smaller value is an added menu item;
        // 0xF060, the close command, goes to the default handling.
        if (top && wParam < 0xF000) {
            top->m_model.OnSysCommand(static_cast<unsigned>(wParam));
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    case WM_SETCURSOR:
        if (top && top->m_backend.SetWaitCursorIfBusy()) {
            // A dialog procedure's TRUE only says "handled"; the message's real result travels in
            // DWLP_MSGRESULT.
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_CTLCOLORSTATIC:
        // The colour messages are an exception: the brush itself is the return value.
        if (HBRUSH brush = top ? top->m_pView->ControlColour(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam))
                               : nullptr)
            return reinterpret_cast<intptr_t>(brush);
        return FALSE;
    case WM_DESTROY:
        if (top)
            top->m_pView->Detach();
        return FALSE;
    default:
        return FALSE;
    }
}
