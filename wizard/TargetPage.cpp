#include "wizard/TargetPage.h"

#include "ui/PropertySheetEx.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/Resource.h"

CTargetPage::CTargetPage(const std::string& headerTitle) : CSequencePage(TargetPageTemplate(), headerTitle)
{
    m_pTimeText = GetDlgItem(IDC_TIME_REMAINING);
    m_pCounter = GetDlgItem(IDC_RECORD_COUNTER);
    m_pProgress = GetDlgItem(IDC_TARGET_PROGRESS);
}

void CTargetPage::DoDataExchange(CDataExchange* pDX)
{
    CSequencePage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TIME_REMAINING, m_pTimeText);
    DDX_Control(pDX, IDC_RECORD_COUNTER, m_pCounter);
    DDX_Control(pDX, IDC_TARGET_PROGRESS, m_pProgress);
}

void CTargetPage::OpenDownload()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_HIDE);
    sheet->GetDlgItem(ID_WIZNEXT)->EnableWindow(false);
    SetHelpID(kHelpTarget);
}
