#include "wizard/UnattendedPage.h"

#include "ui/PropertySheetEx.h"
#include "wizard/PageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/WizardSheetEx.h"
#include "wizard/WizardState.h"

CUnattendedPage::CUnattendedPage() : CPropertyPageEx(UnattendedTemplate(), LoadString(IDS_UNATTENDED_TITLE))
{
    m_bUnattended = g_bUnattended;
}

void CUnattendedPage::DoDataExchange(CDataExchange* pDX) { DDX_Check(pDX, IDC_UNATTENDED_CHECK, m_bUnattended); }

bool CUnattendedPage::OnSetActive()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->SetWizardButtons(PSWIZB_NEXT);
    sheet->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_HIDE);
    SetHelpID(kHelpUnattended);
    return CPropertyPageEx::OnSetActive();
}

int CUnattendedPage::OnWizardNext()
{
    // Read straight from the control, since the member follows the box only at a data exchange;
    // the result is 0 or 1.
    m_bUnattended = IsDlgButtonChecked(IDC_UNATTENDED_CHECK) == BST_CHECKED ? 1 : 0;
    g_bUnattended = m_bUnattended;
    return CPropertyPageEx::OnWizardNext();
}

bool CUnattendedPage::OnQueryCancel() { return AskCancel(*this); }
