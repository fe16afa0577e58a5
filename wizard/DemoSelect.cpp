#include "wizard/DemoSelect.h"

#include "platform/Profile.h"
#include "ui/PropertySheetEx.h"
#include "transport/ComPort.h"
#include "transport/SimulatedPort.h"
#include "wizard/PageTemplates.h"
#include "wizard/PasswordDlg.h"
#include "wizard/Resource.h"
#include "wizard/SimulatorControl.h"
#include "wizard/StringTable.h"
#include "wizard/WizardSheetEx.h"
#include "wizard/WizardState.h"

CDemoSelect::CDemoSelect() : CPropertyPageEx(DemoTemplate(), LoadString(IDS_DEMO_TITLE))
{
    m_bDemo = Profile().GetInt("Settings", "DEMOCheck", 0);
}

CDemoSelect::~CDemoSelect() { Profile().WriteInt("Settings", "DEMOCheck", m_bDemo); }

void CDemoSelect::DoDataExchange(CDataExchange* pDX) { DDX_Check(pDX, IDC_DEMO_CHECK, m_bDemo); }

bool CDemoSelect::OnSetActive()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->GetDlgItem(ID_WIZBACK)->ShowWindow(SW_SHOW);
    sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    SetHelpID(kHelpDemo);
    return CPropertyPageEx::OnSetActive();
}

int CDemoSelect::OnWizardNext()
{
    m_bDemo = IsDlgButtonChecked(IDC_DEMO_CHECK) == BST_CHECKED ? 1 : 0;
    if (m_bDemo) {
        CSimulatorControl& simulator = SimulatorControl();
        // A simulator that another user could have put there is not run; the
        // demo then finds no instrument, as with no simulator at all.
        if (!simulator.IsPresent() && !simulator.StartMinimised() && !simulator.StartProblem().empty())
            MessageBox("The simulator was not started: " + simulator.StartProblem() + ".", std::string(),
                       MB_OK | MB_ICONWARNING);
        g_pfnOpenPort = &OpenSimulatedPort;
    } else {
        g_pfnOpenPort = &OpenComPort;
    }
    // A simulated run is never to be taken for a real one.
    GetSheet()->SetHeaderMark(m_bDemo ? kDemoMark : "");
    return CPropertyPageEx::OnWizardNext();
}

bool CDemoSelect::OnQueryCancel() { return AskCancel(*this); }

bool CDemoSelect::PreTranslateSysKey(int key)
{
    // Every system key is taken here while the focus is in the page; only
    // Alt+F5 does something.
    if (key == VK_F5)
        UnlockValidation();
    return true;
}

void CDemoSelect::UnlockValidation()
{
    if (!g_bValidationDisabled) {
        CPasswordDlg dlg(this);
        dlg.DoModal();
        if (!dlg.m_bAccepted)
            return;
        g_bValidationDisabled = 1;
    }
    MessageBox(LoadString(IDS_VALIDATION_OFF), std::string(), MB_OK | MB_ICONWARNING);
}
