#include "ui/Dialog.h"

#include "ui/UiBackend.h"

CDialog::CDialog(const CDialogTemplate& tmpl, CUiWindow* parent) : CUiWindow(&tmpl)
{
    SetParent(parent);
}

int CDialog::DoModal()
{
    return UiBackend().RunModal(*this);
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DispatchCommand(int id)
{
    if (OnCommand(id))
        return;
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}
