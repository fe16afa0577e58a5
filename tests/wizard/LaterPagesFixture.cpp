/*
 * Connects the wizard's later pages to a simulated instrument for the length of one test and
 * undoes the connection afterwards. SetUp puts the manual clock, the headless user interface and
 * the simulated port opener in place before it opens the global link, and TearDown closes the
 * sheet and the link before it takes them away. Build ends the previous sheet and then makes only
 * the pages it is asked for. RunChild and ChildResult pass a result between two processes through
 * a temporary file whose path travels in the environment.
 */
#include "LaterPagesFixture.h"

#include "ChildProcess.h"

#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace laterpages {

void UseTestHome()
{
    static std::string home;
    // The folder is made once per process; each later test finds the name set and shares it.
    if (!home.empty())
        return;
    char dir[] = "/tmp/vorlane-pages-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home = dir;
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    SetProfileApplication("Tarvell", "VorlaneFyx");
    if (!g_Log.IsOpen())
        g_Log.SetDefaultPath(CLogFile::DefaultPathFor("VorlaneFyx"));
}

void LaterPagesTest::SetUp()
{
    UseTestHome();
    SetClock(&clock);
    SetUiBackend(&ui);
    ResetWizardState();
    ui.SetMessageBoxAnswerer([this](const CMessageBoxInfo& info) {
        if (info.Buttons() == MB_OK) {
            if (m_bPowerCycleOnBox && info.text.find("Turn the power") != std::string::npos)
                line.PowerCycleAfter(1000);
            return IDOK;
        }
        return m_nAnswer;
    });
    m_savedOpen = g_pfnOpenPort;
    CSimCorePort::s_pCurrent = &line;
    g_pfnOpenPort = &CSimCorePort::Open;
    g_InstrumentLink.m_bNoPresence = 0;
    ASSERT_NE(g_InstrumentLink.Open(), nullptr);
    g_InstrumentLink.Reset();
    pump.Start();
}

void LaterPagesTest::CloseSheet()
{
    if (!m_pSheet)
        return;
    m_pSheet->EndDialog(IDCANCEL);
    // Whatever ending the sheet posted is handled here, while the sheet still exists.
    ui.ProcessPosted();
    m_pSheet.reset();
}

void LaterPagesTest::TearDown()
{
    CloseSheet();
    pump.KillTimer(1);
    pump.KillTimer(2);
    g_InstrumentLink.Reset();
    g_InstrumentLink.Close();
    g_pfnOpenPort = m_savedOpen;
    ResetWizardState();
    SetVariant(g_VariantFyx);
    SetUiBackend(nullptr);
    SetClock(nullptr);
}

void LaterPagesTest::Build(unsigned pages)
{
    // The old sheet points to its pages, so it must be gone before the assignments below destroy
    // them.
    CloseSheet();
    m_pSheet = std::make_unique<CPropertySheetEx>(LoadString(IDS_WIZARD_TITLE));
    m_pSheet->AddPage(&lead);
    if (pages & CONNECT) {
        connect = std::make_unique<CDownloadPage>();
        m_pSheet->AddPage(connect.get());
    }
    if (pages & MASTER) {
        master = std::make_unique<CKolvTargetPage>();
        m_pSheet->AddPage(master.get());
    }
    if (pages & SLAVE) {
        slave = std::make_unique<CVuskTargetPage>();
        m_pSheet->AddPage(slave.get());
    }
    if (pages & FINISH) {
        finish = std::make_unique<CFinishPage>();
        m_pSheet->AddPage(finish.get());
    }
    ui.Create(*m_pSheet);
}

void LaterPagesTest::Choose(std::initializer_list<int> channels)
{
    for (int c : channels)
        g_abSlaveChannels[c - 1] = 1;
}

bool LaterPagesTest::Stopped(const CUiWindow& page) const
{
    // A page that never started timer 1 counts as stopped too, so ask only after Show.
    for (unsigned id : ui.ActiveTimers(page))
        if (id == 1)
            return false;
    return true;
}

std::string RunChild(const std::string& name, int caseIndex)
{
    char path[] = "/tmp/vorlane-child-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    // Only the name is needed here; the child opens the file again by its path.
    close(fd);
    CChildProcess child({std::string("LATERPAGES_CHILD_OUT=") + path, "LATERPAGES_CASE=" + std::to_string(caseIndex)},
                        std::string(), {"--gtest_also_run_disabled_tests", "--gtest_filter=LaterPagesChild.DISABLED_" + name});
    std::string output;
    const int status = child.RunToEnd(output, std::chrono::minutes(5));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    // The status goes in front of the text, so a caller's comparison fails and prints the child's
    // transcript.
    if (status != 0)
        return Format("child failed (status %d): ", status) + text.str() + "\n" + child.Transcript();
    return text.str();
}

void ChildResult(const std::string& text)
{
    const char* path = std::getenv("LATERPAGES_CHILD_OUT");
    ASSERT_NE(path, nullptr) << "runs only as a child of RunChild";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

int ChildCase()
{
    const char* c = std::getenv("LATERPAGES_CASE");
    return c ? std::atoi(c) : 0;
}

}  // namespace laterpages
