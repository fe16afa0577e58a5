/*
 * Collects the product, master and slave version strings once, when the page is built, and shows
 * the same strings on the page and in the confirmation asked on Next. The variant decides where
 * the master string comes from and whether the slave line takes part.
 */
#include "wizard/WelcomePageEx.h"

#include "ui/PropertySheetEx.h"
#include "wizard/PageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardSheetEx.h"

CWelcomePageEx::CWelcomePageEx() : CPropertyPageEx(WelcomeTemplate())
{
    SetHideHeader(true);
    const CVariant& v = Variant();
    m_strProductVersion = CVersionBlock::Query(CVersionBlock::ProductVersionPath());
    // The master string is either read from the program's version block or taken from the variant
    // table; the slave string has only the table as its source.
    if (v.bFirmwareFromSpecialBuild)
        m_strMasterVersion = CVersionBlock::Query(CVersionBlock::SpecialBuildPath());
    else
        m_strMasterVersion = v.pszMasterFirmware;
    m_strSlaveVersion = v.pszSlaveFirmware;
}

void CWelcomePageEx::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_SOFTWARE_LINE, m_pSoftwareLine);
    DDX_Control(pDX, IDC_MASTER_LINE, m_pMasterLine);
    // Without the slave line m_pSlaveLine stays null, so code using it has to make the same
    // variant test.
    if (Variant().bWelcomeShowsSlaveLine)
        DDX_Control(pDX, IDC_SLAVE_LINE, m_pSlaveLine);
}

bool CWelcomePageEx::OnSetActive()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->SetWizardButtons(PSWIZB_NEXT);
    sheet->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_HIDE);
    SetHelpID(kHelpWelcome);
    SetDlgItemText(IDC_SOFTWARE_LINE, LoadString(IDS_SOFTWARE_VERSION) + m_strProductVersion);
    SetDlgItemText(IDC_MASTER_LINE, LoadString(IDS_MASTER_FIRMWARE_VERSION) + m_strMasterVersion);
    if (Variant().bWelcomeShowsSlaveLine)
        SetDlgItemText(IDC_SLAVE_LINE, LoadString(IDS_SLAVE_FIRMWARE_VERSION) + m_strSlaveVersion);
    // The picture shows what this build carries and is for.
    SetDlgItemText(IDC_WELCOME_PICTURE, m_strMasterVersion + "\n" + Variant().pszProductLines);
    return CPropertyPageEx::OnSetActive();
}

int CWelcomePageEx::OnWizardNext()
{
    std::string text = LoadString(IDS_MASTER_FIRMWARE_VERSION) + m_strMasterVersion;
    if (Variant().bWelcomeShowsSlaveLine)
        text += "\n" + LoadString(IDS_SLAVE_FIRMWARE_VERSION) + m_strSlaveVersion;
    text += LoadString(IDS_CONFIRM_VERSIONS);
    // Anything but Yes returns -1 before the base class runs, so the operator stays on this page.
    if (MessageBox(text, std::string(), MB_YESNO) != IDYES)
        return -1;
    return CPropertyPageEx::OnWizardNext();
}

bool CWelcomePageEx::OnQueryCancel() { return AskCancel(*this); }
