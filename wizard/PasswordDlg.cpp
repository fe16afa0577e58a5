#include "wizard/PasswordDlg.h"

#include "wizard/PageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/ValidationPassword.h"

CPasswordDlg::CPasswordDlg(CUiWindow* parent) : CDialog(PasswordTemplate(), parent) {}

bool CPasswordDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_bAccepted = 0;
    SetDlgItemText(IDC_PASSWORD_TEXT, LoadString(IDS_PASSWORD_PROMPT));
    GotoDlgCtrl(IDC_PASSWORD_EDIT);
    return false;  // the focus is set
}

void CPasswordDlg::OnOK()
{
    if (CheckValidationPassword(GetDlgItemText(IDC_PASSWORD_EDIT))) {
        m_bAccepted = 1;
        EndDialog(IDOK);
        return;
    }
    SetDlgItemText(IDC_PASSWORD_TEXT, LoadString(IDS_PASSWORD_WRONG));
    Beep(kToneHz, kToneMs);
    WaitKeepingEventLoop(kRefusedPause);
    SetDlgItemText(IDC_PASSWORD_TEXT, LoadString(IDS_PASSWORD_PROMPT));
    if (CControl* edit = GetDlgItem(IDC_PASSWORD_EDIT)) {
        edit->SetSel(0, static_cast<int>(edit->GetWindowText().size()));
        edit->SetFocus();
    }
}
