/*
 * Compares the versions the instrument reports with those the wizard carries, proposes what to
 * upgrade and takes the operator's choice of parts and channels. Activation reads both sets of
 * versions, fills g_UpgradeFacts, ticks the parts that differ and prepares notes about upgrades
 * that bring nothing newer. Next copies the channels to g_abSlaveChannels for the slave download
 * page, checks that the slave box and the channels agree, and asks about the notes that concern
 * the choice. Versions are compared as whole hundredths, since the floats themselves may differ
 * where their printed text does not.
 */
#include "wizard/VersionsPage.h"

#include <cmath>
#include <cstring>

#include "foundation/IniFile2.h"
#include "foundation/MemFile2.h"
#include "link/InstrumentLink.h"
#include "link/LinkProtocol.h"
#include "foundation/LogFile.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "ui/PropertySheetEx.h"
#include "wizard/PageTemplates.h"
#include "wizard/StringTable.h"
#include "wizard/UpgradeFacts.h"
#include "wizard/Variant.h"
#include "wizard/WizardSheetEx.h"
#include "wizard/WizardState.h"
#include "wizard/RunRecorder.h"

namespace {

// "Master: the instrument already runs v2.03." when the carried version is
// not newer than the one reported; empty otherwise.
std::string NotNewerNote(const char* row, float current, float carried)
{
    // Compared as hundredths so that the note agrees with the printed text: 2.034 and 2.03 both
    // become 203 and count as the same version.
    const float now = VersionHundredths(current), ours = VersionHundredths(carried);
    if (ours > now)
        return std::string();
    if (ours == now)
        return Format("%s: the instrument already runs v%.2f.", row, static_cast<double>(current));
    return Format("%s: the instrument already runs a newer v%.2f (this wizard carries v%.2f).", row,
                  static_cast<double>(current), static_cast<double>(carried));
}

// Gives 1 for n of zero or less.
float PowerOfTen(int n)
{
    float p = 1.0f;
    for (int i = 0; i < n; ++i)
        p *= 10.0f;
    return p;
}

}  // namespace

// Rounds halves away from zero by scaling to one digit more than wanted, adding 5 to that digit
// and cutting it off. For 1.236 and n = 2: 1236, plus 5 is 1241, a tenth is 124.1, cut to 124,
// giving 1.24. Negative values subtract 5, so -1.236 gives -1.24.
float RoundToDecimals(float value, int n)
{
    float t = value * PowerOfTen(n + 1);
    if (value < 0)
        t -= 5;
    else
        t += 5;
    t *= 0.1f;
    t = std::trunc(t);
    return t / PowerOfTen(n);
}

// Rounding to four decimals first removes the float noise before the multiplication by 100 can
// enlarge it. 2.03 goes through 2.0300 and 203.00 to 203. The result is a whole number, so callers
// may compare it with == and !=.
float VersionHundredths(float version)
{
    float a = RoundToDecimals(version, 4) * 100.0f;
    float b = RoundToDecimals(a, 2);
    return std::nearbyint(b);
}

void ReadVersionTable(float& master, float& slave)
{
    // Cleared before the lookup, so that a missing table yields 0 for both and not the caller's
    // old values. A missing key yields 0 as well.
    master = 0;
    slave = 0;
    const CResource* res = FindResource("INI", "FLASH");
    if (!res)
        return;
    CMemFile2 file;
    file.Attach(res->data, res->size);
    CIniFile2 ini;
    ini.ReadFile(file);
    master = static_cast<float>(ini.GetValueF("KOLV", "KolvVersionNumber", 0));
    slave = static_cast<float>(ini.GetValueF("VUSK", "VuskVersionNumber", 0));
}

CVersionsPage::CVersionsPage() : CPropertyPageEx(VersionsTemplate(), LoadString(IDS_VERSIONS_TITLE))
{
    // The stored choice holds until the page is first activated; OnSetActive then replaces it with
    // the result of the version comparison.
    m_bMaster = Profile().GetInt("Settings", "KOLV", 0);
    m_bSlave = Profile().GetInt("Settings", "VUSK", 0);
    ReadVersionTable(m_fMasterUpgrade, m_fSlaveUpgrade);
    // The carried versions are turned into text here and not again in OnSetActive, which refreshes
    // just the numbers.
    m_strMasterUpgrade = Format("%.2f ", static_cast<double>(m_fMasterUpgrade));
    m_strSlaveUpgrade = Format("%.2f ", static_cast<double>(m_fSlaveUpgrade));
}

// Stores the choice as it stands at the end, which is the stored one again if the page was never
// activated.
CVersionsPage::~CVersionsPage()
{
    Profile().WriteInt("Settings", "KOLV", m_bMaster);
    Profile().WriteInt("Settings", "VUSK", m_bSlave);
}

void CVersionsPage::DoDataExchange(CDataExchange* pDX)
{
    // Without the button m_pCheckAll stays null, which is why OnCheckAll tests it before use.
    if (Variant().bHasCheckAll)
        DDX_Control(pDX, IDC_CHECK_ALL, m_pCheckAll);
    DDX_Text(pDX, IDC_MASTER_UPGRADE, m_strMasterUpgrade);
    DDX_Text(pDX, IDC_SLAVE_UPGRADE, m_strSlaveUpgrade);
    DDX_Check(pDX, IDC_MASTER_CHECK, m_bMaster);
    DDX_Check(pDX, IDC_SLAVE_CHECK, m_bSlave);
    DDX_Text(pDX, IDC_SLAVE_CURRENT, m_strSlaveCurrent);
    DDX_Text(pDX, IDC_MASTER_CURRENT, m_strMasterCurrent);
    // Relies on the channel boxes having consecutive ids from IDC_CH01 upwards.
    for (int i = 0; i < kChannelCount; ++i)
        DDX_Check(pDX, IDC_CH01 + i, m_anChannels[i]);
}

// Runs on each activation, so coming back to this page discards the operator's master and slave
// ticks and proposes them anew. The channel boxes are not touched.
bool CVersionsPage::OnSetActive()
{
    SetHelpID(kHelpVersions);

    g_InstrumentLink.GetVersions(m_fMasterCurrent, m_fSlaveCurrent);
    m_strMasterCurrent = Format("%.2f", static_cast<double>(m_fMasterCurrent));
    m_strSlaveCurrent = Format("%.2f", static_cast<double>(m_fSlaveCurrent));
    m_fMasterCurrentHundredths = VersionHundredths(m_fMasterCurrent);
    m_fSlaveCurrentHundredths = VersionHundredths(m_fSlaveCurrent);

    ReadVersionTable(m_fMasterUpgrade, m_fSlaveUpgrade);
    m_fMasterUpgradeHundredths = VersionHundredths(m_fMasterUpgrade);
    m_fSlaveUpgradeHundredths = VersionHundredths(m_fSlaveUpgrade);

    // What the instrument ran before anything was sent: the summary's "from".
    g_UpgradeFacts.bBeforeKnown = true;
    g_UpgradeFacts.fMasterBefore = m_fMasterCurrent;
    g_UpgradeFacts.fSlaveBefore = m_fSlaveCurrent;
    g_UpgradeFacts.strIdentityBefore = g_InstrumentLink.GetIdentity();
    g_UpgradeFacts.fMasterCarried = m_fMasterUpgrade;
    g_UpgradeFacts.fSlaveCarried = m_fSlaveUpgrade;

    // Any difference ticks the part, an older carried version included: with 2.10 running and 2.03
    // carried, 210 and 203 differ, so the box is ticked, and the note makes ConfirmNotes ask
    // before going on.
    m_bMaster = m_fMasterCurrentHundredths != m_fMasterUpgradeHundredths ? 1 : 0;
    m_bSlave = m_fSlaveCurrentHundredths != m_fSlaveUpgradeHundredths ? 1 : 0;

    UpdateData(false);
    UpdateData(true);

    g_Log.EnsureOpen();
    g_Log.LogMessage("Current KOLV Ver: %f", static_cast<double>(m_fMasterCurrent));
    g_Log.LogMessage("Current VUSK Ver: %f", static_cast<double>(m_fSlaveCurrent));

    // Said before anything is written. Only an instrument that answered has
    // versions to compare.
    const std::string identity = g_InstrumentLink.GetIdentity();
    m_strMasterNote.clear();
    m_strSlaveNote.clear();
    m_strModelNote.clear();
    if (!identity.empty()) {
        m_strMasterNote = NotNewerNote("Master", m_fMasterCurrent, m_fMasterUpgrade);
        m_strSlaveNote = NotNewerNote("Slave", m_fSlaveCurrent, m_fSlaveUpgrade);
        const std::string model = IdentityModel(identity);
        // The comparison is case-sensitive, and a model that is empty or shorter than three
        // letters also counts as not Qor.
        if (Variant().bChecksQorModel && model.compare(0, 3, "QOR") != 0)
            m_strModelNote = "The instrument reports the model \"" + model +
                             "\", which is not a Qor model: this wizard serves the Qor line only.";
    }
    SetDlgItemText(IDC_VERSION_NOTE, Note());
    for (const std::string* note : {&m_strModelNote, &m_strMasterNote, &m_strSlaveNote})
        if (!note->empty())
            g_Log.LogMessage("%s", note->c_str());

    return CPropertyPageEx::OnSetActive();
}

bool CVersionsPage::OnQueryCancel() { return AskCancel(*this); }

bool CVersionsPage::OnCommand(int id)
{
    // Check boxes just bring the members up to date. An id in this range never reaches the switch
    // below, so a button with its own action needs an id outside it.
    if (id >= IDC_MASTER_CHECK && id <= IDC_VERSIONS_LAST_COMMAND) {
        UpdateData(true);
        return true;
    }
    switch (id) {
    case IDC_VALIDATE:
        OnValidate();
        return true;
    case IDC_CHECK_ALL:
        // In a build without the button the command is still reported as handled and nothing
        // happens.
        if (Variant().bHasCheckAll)
            OnCheckAll();
        return true;
    case IDC_CLEAR_FLASH:
        if (Variant().bHasClearFlash)
            OnClearFlash();
        return true;
    default:
        return CPropertyPageEx::OnCommand(id);
    }
}

// Reads the boxes themselves, not m_anChannels, so the result does not depend on an earlier
// UpdateData. Clearing first drops channels that have been unticked since.
void CVersionsPage::ReadSelection()
{
    std::memset(m_abSelection, 0, sizeof m_abSelection);
    for (int i = 0; i < kChannelCount; ++i)
        if (IsDlgButtonChecked(IDC_CH01 + i) == BST_CHECKED)
            m_abSelection[i] = 1;
}

// Makes the slave box follow the channels when the two disagree, warns, and returns false so that
// the operator sees the changed choice before it is used. With CH 03 ticked and Slave not, Slave
// gets ticked and the first call fails; a second call passes. Choosing neither is valid.
bool CVersionsPage::ValidateSelection()
{
    UpdateData(true);
    ReadSelection();
    bool any = false;
    for (unsigned char b : m_abSelection)
        any = any || b != 0;
    bool failed = false;
    if (m_bSlave && !any) {
        m_bSlave = 0;
        MessageBox(Variant().pszSlaveWarning, std::string(), MB_OK | MB_ICONWARNING);
        failed = true;
    } else if (!m_bSlave && any) {
        m_bSlave = 1;
        MessageBox(Variant().pszSlaveWarning, std::string(), MB_OK | MB_ICONWARNING);
        failed = true;
    }
    // Shows the corrected slave box.
    UpdateData(false);
    return !failed;
}

void CVersionsPage::OnValidate()
{
    bool valid = ValidateSelection();
    MessageBox(LoadString(valid ? IDS_SELECTION_VALID : IDS_SELECTION_CHANGED), std::string(), MB_OK);
}

void CVersionsPage::OnCheckAll()
{
    // The caption names what the next press will do, so it changes together with the flag.
    if (m_bCheckAll) {
        m_bCheckAll = 0;
        if (m_pCheckAll)
            m_pCheckAll->SetWindowText("Ckeck All");
    } else {
        m_bCheckAll = 1;
        if (m_pCheckAll)
            m_pCheckAll->SetWindowText("UnCkeck All");
    }
    m_bMaster = m_bCheckAll;
    m_bSlave = m_bCheckAll;
    for (int i = 0; i < kChannelCount; ++i) {
        m_anChannels[i] = m_bCheckAll;
        // m_abSelection is not bound to a control, so UpdateData would not carry the change into
        // it.
        m_abSelection[i] = static_cast<unsigned char>(m_bCheckAll);
    }
    UpdateData(false);
}

void CVersionsPage::OnClearFlash() { g_InstrumentLink.ClearFlash(); }

// Returning -1 keeps the operator on the page. The order matters: the channels are settled first,
// then the agreement of slave box and channels, then the notes, and the sheet's pages are adjusted
// and the request recorded once nothing can refuse any more.
int CVersionsPage::OnWizardNext()
{
    int disabled = g_bValidationDisabled;
    ReadSelection();
    // Copied before the checks, which may alter the slave box but not the channels. After a
    // refusal the next press copies afresh. The length is that of the destination, so both arrays
    // must have the same size.
    std::memcpy(g_abSlaveChannels, m_abSelection, sizeof g_abSlaveChannels);
    if (!disabled) {
        if (!ValidateSelection()) {
            MessageBox(LoadString(IDS_SELECTION_CHANGED), std::string(), MB_OK);
            return -1;
        }
    } else {
        if (MessageBox(LoadString(IDS_ALLOW_UNVALIDATED), std::string(), MB_OKCANCEL | MB_ICONWARNING) != IDOK)
            return -1;
        // ValidateSelection, which otherwise brings the members up to date, was skipped on this
        // path.
        UpdateData(true);
    }
    if (!ConfirmNotes())
        return -1;
    // A sheet of another type gives null and is left as it is.
    if (CWizardSheetEx* sheet = dynamic_cast<CWizardSheetEx*>(GetSheet()))
        sheet->AdjustPages();
    RunRecorder().NoteAsked(m_bMaster != 0, m_bSlave != 0, g_abSlaveChannels, kChannelCount, m_fMasterUpgrade,
                            m_fSlaveUpgrade);
    return CPropertyPageEx::OnWizardNext();
}

std::string CVersionsPage::Note() const
{
    std::string note;
    // The line break goes before a note and not after it, so the text has no blank line at either
    // end.
    for (const std::string* n : {&m_strModelNote, &m_strMasterNote, &m_strSlaveNote})
        if (!n->empty())
            note += (note.empty() ? "" : "\n") + *n;
    return note;
}

// Asks just about what was chosen: if the master is already current but unticked, its note is
// shown on the page and not asked about. The model note matters for either part. Without a
// matching note the answer is true and no box appears.
bool CVersionsPage::ConfirmNotes()
{
    const bool any = m_bMaster || m_bSlave;
    std::string said;
    if (any && !m_strModelNote.empty())
        said += "\n" + m_strModelNote;
    if (m_bMaster && !m_strMasterNote.empty())
        said += "\n" + m_strMasterNote;
    if (m_bSlave && !m_strSlaveNote.empty())
        said += "\n" + m_strSlaveNote;
    if (said.empty())
        return true;
    // The second button is the default, so pressing Enter by habit means No.
    const bool yes = MessageBox(kNotesQuestionHead + said + "\n\nUpgrade anyway?", std::string(),
                                MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    g_Log.EnsureOpen();
    // Line breaks become spaces so that the question and its answer stay on one log line. The
    // temporary string lives until the call has ended, which keeps its c_str() valid.
    g_Log.LogMessage("Asked before the upgrade:%s Answer: %s", [&] {
        std::string line = said;
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        return line;
    }().c_str(), yes ? "upgrade anyway" : "not now");
    return yes;
}
