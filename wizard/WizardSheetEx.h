#pragma once
// The wizard: one sheet owning its ten pages in their fixed order.
#include <cstdint>
#include <string>

#include "ui/PropertySheetEx.h"
#include "wizard/DemoSelect.h"
#include "wizard/DownloadPage.h"
#include "wizard/FinishPage.h"
#include "wizard/KolvTargetPage.h"
#include "wizard/SerialSelectPageEx.h"
#include "wizard/TestSerial.h"
#include "wizard/UnattendedPage.h"
#include "wizard/VersionsPage.h"
#include "wizard/VuskTargetPage.h"
#include "wizard/WelcomePageEx.h"

// The question the early pages ask before the wizard closes (string 53);
// true when the operator answered Yes.
bool AskCancel(CUiWindow& page);

class CWizardSheetEx : public CPropertySheetEx {
public:
    CWizardSheetEx(const std::string& caption, CUiWindow* parent = nullptr, unsigned selectPage = 0,
                   const std::string& watermark = std::string(), const std::string& header = std::string());

    void WinHelp(uint32_t data, unsigned command) override;
    bool OnInitDialog() override;
    // One log line naming the page and where it stood; when a download was
    // left incomplete, the window says so and what to do next.
    void OnCancelled(CPropertyPageEx* page) override;

    // Drops the pages the versions page's choice leaves out.
    void AdjustPages();

    // Member order is construction order; the page order is set in the constructor.
    CWelcomePageEx m_WelcomePage;
    CDemoSelect m_DemoPage;
    CSerialSelectPageEx m_SerialPage;
    CTestSerial m_TestPage;
    CVersionsPage m_VersionsPage;
    CUnattendedPage m_UnattendedPage;
    CDownloadPage m_DownloadPage;
    CKolvTargetPage m_KolvTargetPage;
    CVuskTargetPage m_VuskTargetPage;
    CFinishPage m_FinishPage;
};
