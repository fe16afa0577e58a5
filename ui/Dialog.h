#pragma once
// A modal dialog from a template: OK and Cancel end it, Enter presses the
// default button, the close box and Escape cancel.
#include "ui/UiWindow.h"

class CDialog : public CUiWindow {
public:
    explicit CDialog(const CDialogTemplate& tmpl, CUiWindow* parent = nullptr);

    // The result given to EndDialog (IDOK, IDCANCEL, ...), -1 when the
    // backend could not run the dialog.
    int DoModal();

    virtual void OnOK();      // base: saves the members, ends with IDOK
    virtual void OnCancel();  // base: ends with IDCANCEL

    void DispatchCommand(int id) override;
    void OnCloseRequest() override { OnCancel(); }
};
