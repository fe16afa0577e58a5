#pragma once
// The simulator's About box (dialog 100): icon, version line, OK.
#include "ui/Dialog.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CUiWindow* parent = nullptr);
    static const CDialogTemplate& DialogTemplate();
};
