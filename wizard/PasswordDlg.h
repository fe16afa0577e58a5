#pragma once
// Asks for the password that switches version validation off.
#include "ui/Dialog.h"

class CPasswordDlg : public CDialog {
public:
    explicit CPasswordDlg(CUiWindow* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;

    int m_bAccepted = 0;

    static constexpr unsigned kToneHz = 750;
    static constexpr unsigned kToneMs = 300;
    static constexpr uint32_t kRefusedPause = 1500;  // ms
};
