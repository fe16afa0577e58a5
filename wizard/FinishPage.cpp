#include "wizard/FinishPage.h"

#include "foundation/IniFile2.h"
#include "foundation/MemFile2.h"
#include "link/InstrumentLink.h"
#include "link/OperationCatalogue.h"
#include "foundation/LogFile.h"
#include "platform/Format.h"
#include "platform/Resources.h"
#include "ui/PropertySheetEx.h"
#include "ui/UiBackend.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/StringTable.h"
#include "wizard/UpgradeFacts.h"
#include "wizard/Variant.h"
#include "wizard/WizardState.h"

namespace {

std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

CFinishPage::CFinishPage() : CPropertyPageEx(FinishPageTemplate(), LoadString(IDS_FINISH_TITLE))
{
    m_pReport = GetDlgItem(IDC_REPORT_TEXT);
    // A table that is missing or lacks a version shows 0.00.
    CIniFile2 table;
    if (const CResource* res = FindResource("INI", "FLASH")) {
        CMemFile2 file;
        file.Attach(res->data, res->size);
        table.ReadFile(file);
    }
    m_strMasterUpgrade = Format("%.2f ", table.GetValueF("KOLV", "KolvVersionNumber", 0));
    m_strSlaveUpgrade = Format("%.2f ", table.GetValueF("VUSK", "VuskVersionNumber", 0));
}

void CFinishPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_REPORT_TEXT, m_pReport);
}

void CFinishPage::Append(const std::string& text)
{
    m_pReport->SetWindowText(m_pReport->GetWindowText() + text);
}

bool CFinishPage::OnSetActive()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->SetWizardButtons(PSWIZB_FINISH);
    sheet->GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
    sheet->SetFinishText("Close");
    SetHelpID(kHelpFinish);

    int flags = 0;
    g_InstrumentLink.GetUpgradeFlags(flags);
    // The versions the instrument reported before the upgrade (the engine
    // holds the latest identity, which may be the one after it).
    const CUpgradeFacts& facts = g_UpgradeFacts;
    float master = 0, slave = 0;
    g_InstrumentLink.GetVersions(master, slave);
    if (facts.bBeforeKnown) {
        master = facts.fMasterBefore;
        slave = facts.fSlaveBefore;
    }
    m_strMasterCurrent = Format("%.2f", static_cast<double>(master));
    m_strSlaveCurrent = Format("%.2f", static_cast<double>(slave));

    g_Log.EnsureOpen();
    const CVariant& v = Variant();
    m_pReport->SetWindowText("Retrieving Flash Memory Upgrade Data...\n");
    if (flags == 0) {
        Append("\nNo Upgrades were Performed!");
        g_Log.LogMessage("No Upgrades were Performed!");
    }
    if (flags & 2) {
        // Flag 2 is set only once the master reported the carried version.
        const std::string reports = Format("(the master reports v%.2f)", static_cast<double>(facts.fMasterAfter));
        Append(Format(v.pszReportMaster, m_strMasterCurrent.c_str(), m_strMasterUpgrade.c_str()) + reports);
        g_Log.LogMessage("%s", (Format(v.pszLogMaster, m_strMasterCurrent.c_str(), m_strMasterUpgrade.c_str()) +
                                reports).c_str());
    }
    if (flags & 8) {
        Append(Format(v.pszReportSlave, m_strSlaveUpgrade.c_str()));
        g_Log.LogMessage(v.pszLogSlave, m_strSlaveUpgrade.c_str());
        Append(v.pszReportChannels);
        g_Log.LogMessage("%s", v.pszLogChannels);

        std::string first, second;
        int chosen = 0;
        for (int channel = 1; channel <= 31; ++channel) {
            if (!g_abSlaveChannels[channel - 1])
                continue;
            (chosen < 16 ? first : second) += Format("%02d, ", channel);
            ++chosen;
        }
        Append(first);
        if (chosen >= 16)
            Append("\n   :" + second);
        g_Log.LogMessage("%s", first.c_str());
        g_Log.LogMessage("%s", second.c_str());
        ReportChannelProof();
    }
    Append("\n\nVorlane is Finished. ");
    g_Log.LogMessage("Vorlane is Finished");
    Append("\nPress Close Button to end the Application.");
    std::string path = g_Log.OpenPath();
    SetDlgItemText(IDC_LOG_PATH, path.empty() ? std::string("The log could not be opened.") : "Log: " + path);
    EnableDlgItem(IDC_OPEN_LOG, !path.empty());
    return CPropertyPageEx::OnSetActive();
}

// Which channels are proven and which only sent: a channel answers its
// version query from its flash monitor, so none can be verified; and what
// the master says of the slave afterwards, which proves nothing either.
void CFinishPage::ReportChannelProof()
{
    const CUpgradeFacts& facts = g_UpgradeFacts;
    std::string sent, answer;
    for (int i = 0; i < kChannelCount; ++i) {
        if (facts.anChannel[i] != CUpgradeFacts::CHANNEL_SENT)
            continue;
        sent += Format("%s%02d", sent.empty() ? "" : ", ", i + 1);
        if (answer.empty())
            answer = facts.astrChannelAnswer[i];
    }
    while (!answer.empty() && answer.back() == ' ')
        answer.pop_back();
    const std::string flashMonitor =
        answer.empty() ? std::string() : " \"" + PrintableLine(answer) + "\"";
    std::string line = Format("Channels verified: none. Sent, every record acknowledged, not verified: %s "
                              "(a channel answers its version query from its flash monitor%s; the slave "
                              "application's version cannot be read back).",
                              sent.empty() ? "none" : sent.c_str(), flashMonitor.c_str());
    Append("\n" + line);
    g_Log.LogMessage("%s", line.c_str());
    if (facts.bSlaveAfterKnown)
        line = Format("The master now reports slave v%.2f (carried v%s); which channel that is, it does not say.",
                      static_cast<double>(facts.fSlaveAfter), Trimmed(m_strSlaveUpgrade).c_str());
    else
        line = "The master did not answer its identity query after the last channel.";
    Append("\n" + line);
    g_Log.LogMessage("%s", line.c_str());
}

bool CFinishPage::OnCommand(int id)
{
    if (id != IDC_OPEN_LOG)
        return CPropertyPageEx::OnCommand(id);
    if (!UiBackend().OpenDocument(g_Log.OpenPath()))
        MessageBox("No program was found to show the log. It is here:\n" + g_Log.OpenPath(), std::string(),
                   MB_OK | MB_ICONINFORMATION);
    return true;
}
