/*
 * Holds the wizard's pages in their running order, drops those whose firmware was not chosen, and
 * handles help and cancelling for whichever page is active. Cancelling builds one log line from
 * the page's own report and the link's upgrade flags, and warns the operator if a sequence was
 * left unfinished.
 */
#include "wizard/WizardSheetEx.h"

#include "foundation/LogFile.h"
#include "link/InstrumentLink.h"
#include "platform/Format.h"
#include "ui/UiBackend.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"

bool AskCancel(CUiWindow& page)
{
    return page.MessageBox(LoadString(IDS_CONFIRM_CANCEL), std::string(), MB_YESNO | MB_ICONWARNING) == IDYES;
}

CWizardSheetEx::CWizardSheetEx(const std::string& caption, CUiWindow* parent, unsigned selectPage,
                               const std::string& watermark, const std::string& header)
    : CPropertySheetEx(caption, parent, selectPage, watermark, header)
{
    // The order of these calls is the order of the pages; AdjustPages later takes pages out
    // without reordering the rest.
    AddPage(&m_WelcomePage);
    AddPage(&m_DemoPage);
    AddPage(&m_SerialPage);
    AddPage(&m_TestPage);
    AddPage(&m_VersionsPage);
    AddPage(&m_DownloadPage);
    AddPage(&m_UnattendedPage);
    AddPage(&m_KolvTargetPage);
    AddPage(&m_VuskTargetPage);
    AddPage(&m_FinishPage);
    AddFlags(PSH_WIZARD97);
}

bool CWizardSheetEx::OnInitDialog()
{
    CPropertySheetEx::OnInitDialog();
    SetIcon(kProgramIcon);
    return true;
}

void CWizardSheetEx::WinHelp(uint32_t data, unsigned command)
{
    (void)data;
    (void)command;
    CPropertyPageEx* page = GetActivePage();
    int topic = page ? page->GetHelpID() : 0;
    // No active page, or a topic outside the known range, falls back to the default topic.
    if (topic < kHelpDefault || topic > kHelpLast)
        topic = kHelpDefault;
    UiBackend().ShowHelp(topic);
}

void CWizardSheetEx::OnCancelled(CPropertyPageEx* page)
{
    if (!page)
        return;
    std::string name = page->HeaderTitle().empty() ? std::string("Welcome") : page->HeaderTitle();
    auto* sequence = dynamic_cast<CSequencePage*>(page);
    // Only a sequence page can be incomplete; on other pages the cast gives null and the flags
    // alone decide the ending.
    bool incomplete = sequence && !sequence->Completed();
    int flags = 0;
    g_InstrumentLink.GetUpgradeFlags(flags);
    std::string line = Format("Cancelled by the operator on the page \"%s\"", name.c_str());
    if (sequence)
        line += ", " + sequence->CancelPlace();
    // An unfinished sequence outranks the flags. For example, a page with no header title, no
    // sequence and flags 0 logs: Cancelled by the operator on the page "Welcome": nothing was
    // downloaded.
    if (incomplete)
        line += ": the upgrade is incomplete";
    else if (flags == 0)
        line += ": nothing was downloaded";
    g_Log.EnsureOpen();
    g_Log.LogMessage("%s", line.c_str());
    if (incomplete)
        page->MessageBox(sequence->CancelAdvice(), std::string(), MB_OK | MB_ICONWARNING);
}

void CWizardSheetEx::AdjustPages()
{
    // The two master pages leave as a pair, and only while both are present, so a repeated call
    // does not remove them twice.
    if (!m_VersionsPage.IsMasterChosen() && GetPageIndex(&m_DownloadPage) >= 0 &&
        GetPageIndex(&m_KolvTargetPage) >= 0) {
        RemovePage(&m_DownloadPage);
        RemovePage(&m_KolvTargetPage);
    }
    if (!m_VersionsPage.IsSlaveChosen() && GetPageIndex(&m_VuskTargetPage) >= 0)
        RemovePage(&m_VuskTargetPage);
}
