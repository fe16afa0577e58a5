#include "ui/PropertyPageEx.h"

CPropertyPageEx::CPropertyPageEx(const CDialogTemplate& tmpl, const std::string& headerTitle,
                                 const std::string& headerSubTitle)
    : CUiWindow(&tmpl), m_strHeaderTitle(headerTitle), m_strHeaderSubTitle(headerSubTitle)
{
}

bool CPropertyPageEx::OnSetActive()
{
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(false);
    return true;
}

bool CPropertyPageEx::OnKillActive()
{
    return UpdateData(true);
}

void CPropertyPageEx::MarkDestroyed()
{
    m_bFirstSetActive = true;
    CUiWindow::MarkDestroyed();
}
