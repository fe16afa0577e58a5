#include "WizardFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "foundation/LogFile.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "transport/ComPort.h"
#include "wizard/WizardState.h"

void WizardFixture::SetUp()
{
    char tmpl[] = "/tmp/wizard-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    setenv("VORLANE_IPC_NAMESPACE", Format("wizard-test-%u", static_cast<unsigned>(getpid())).c_str(), 1);
    g_Log.SetDefaultPath(LogPath());
    SetClock(&clock);
    SetUiBackend(&ui);
    SetSimulatorControl(&simulator);
    ui.SetMessageBoxAnswerer([this](const CMessageBoxInfo& info) {
        // A box without a queued answer is recorded as a failure but still gets its cancel answer,
        // so the code that raised it can go on.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected message box: " << info.text;
            return info.CancelAnswer();
        }
        int a = answers.front();
        answers.pop_front();
        return a;
    });
    ResetWizardState();
    UseVariant(g_VariantFyx);
    g_pfnOpenPort = &OpenComPort;
    g_InstrumentLink.m_bNoPresence = 0;
    // Comes after UseVariant(), because the reply it builds depends on the link's variant.
    SetInstrumentVersions("0.00", "0.00");
}

namespace {
// The run log opens once per process, so it lives beyond each test's folder.
class CLogFolder : public ::testing::Environment {
public:
    CLogFolder() : m_strDir(Format("/tmp/wizard-test-log-%u", static_cast<unsigned>(getpid()))) {}
    void TearDown() override
    {
        g_Log.Close();
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }
    std::string m_strDir;
};
// GoogleTest owns a registered environment and tears it down after the last test, so LogPath() can
// use this pointer in each of them.
CLogFolder* g_pLogFolder = static_cast<CLogFolder*>(::testing::AddGlobalTestEnvironment(new CLogFolder));
}  // namespace

std::string WizardFixture::LogPath() { return g_pLogFolder->m_strDir + "/log.txt"; }

std::string WizardFixture::LogText()
{
    std::ifstream in(g_Log.OpenPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WizardFixture::TearDown()
{
    g_LinkThread.Stop(1);
    CloseSheet();
    SetSimulatorControl(nullptr);
    SetUiBackend(nullptr);
    SetClock(nullptr);
    g_pfnOpenPort = &OpenComPort;
    g_InstrumentLink.SetPortNumber(-1);
    // A leftover answer means that a box the test counted on never appeared.
    EXPECT_TRUE(answers.empty()) << answers.size() << " answers were not asked for";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void WizardFixture::UseVariant(const CVariant& variant)
{
    SetVariant(variant);
    SetProfileApplication("Tarvell", variant.pszName);
    CLinkVariant link;
    link.bSlaveVersionAcceptsPN = variant.bSlaveVersionAcceptsPN;
    g_InstrumentLink.SetVariant(link);
    // No real COM port of this machine takes part.
    for (int i = 0; i < 6; ++i)
        SetComDevice(i, Format("%s/no-such-com%d", dir.c_str(), i + 1));
}

void WizardFixture::OpenSheet()
{
    sheet = std::make_unique<CWizardSheetEx>("Tarvell Flash Download Wizard");
    ui.Create(*sheet);
}

void WizardFixture::CloseSheet()
{
    if (!sheet)
        return;
    if (!sheet->IsEnded())
        sheet->EndDialog(IDCANCEL);
    // Posted work runs while the sheet still exists; it is destroyed right after.
    ui.ProcessPosted();
    sheet.reset();
}

void WizardFixture::SetInstrumentVersions(const char* master, const char* slave)
{
    g_InstrumentLink.SetFlag(OP_IDENTIFY, LINK_AWAITING);
    g_InstrumentLink.ParseReply(Format("KELDMORE, QOR40-15, 123, %s-%s\r", master, slave));
    g_InstrumentLink.ClearFlag(OP_IDENTIFY, LINK_AWAITING);
}

void WizardFixture::SetComDevice(int index, const std::string& path)
{
    Profile().WriteString("Settings", Format("COM%d Device", index + 1).c_str(), path);
}
