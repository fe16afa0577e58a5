#pragma once
// One sheet or dialog of the Win32 backend on the screen: its native
// window, the window that owns it (disabled while it runs), its icon and
// its system-menu entries. CWin32SheetWindow and CWin32DialogWindow build
// the native window; the backend runs it, shows it and closes it.
struct HWND__;
struct HICON__;
class CUiWindow;
class CWin32Backend;
class CWin32SheetWindow;

class CWin32TopWindow {
public:
    CWin32TopWindow(CWin32Backend& backend, CUiWindow& model);
    virtual ~CWin32TopWindow();
    CWin32TopWindow(const CWin32TopWindow&) = delete;
    CWin32TopWindow& operator=(const CWin32TopWindow&) = delete;

    // Builds the native window, hidden, owned by `owner` (may be null);
    // false when the system refuses it (the model then keeps no view).
    virtual bool Create(HWND__* owner) = 0;
    // The model's views let go of the native window, which is about to go.
    virtual void DetachModel() = 0;
    virtual CWin32SheetWindow* AsSheet() { return nullptr; }

    CWin32Backend& Backend() const { return m_backend; }
    CUiWindow& Model() const { return m_model; }
    HWND__* Window() const { return m_hWnd; }
    HWND__* Owner() const { return m_hOwner; }

    // The owner takes no input while this window runs; afterwards it is
    // enabled or not as it was before.
    void DisableOwner();
    void RestoreOwner();
    // What the model's OnInitDialog set up: its system-menu entries, its icon.
    void AddSystemMenu();
    void ApplyIcon();

protected:
    CWin32Backend& m_backend;
    CUiWindow& m_model;
    HWND__* m_hWnd = nullptr;
    HWND__* m_hOwner = nullptr;

private:
    bool m_bOwnerWasEnabled = false;
    HICON__* m_hIcon = nullptr;
};
