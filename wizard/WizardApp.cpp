/*
 * Takes the wizard from the instance guard through settings, log, link set-up and port driver to
 * the modal sheet, then stores the driver choice and releases the guard. The guarded port and the
 * hook are file-wide state read by InitInstance, so both must be set before Run. Run calls
 * ExitInstance after a refused start too, so the clean-up must cope with a start that got no
 * further than the guard.
 */
#include "wizard/WizardApp.h"

#include <cstdio>

#include "link/InstrumentLink.h"
#include "link/LinkThread.h"
#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "platform/ipc/InstanceNames.h"
#include "ui/UiBackend.h"
#include "transport/ComPort.h"
#include "transport/SimulatedPort.h"
#include "wizard/Resource.h"
#include "wizard/SimulatorControl.h"
#include "wizard/RunRecorder.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/VersionBlock.h"
#include "wizard/WizardSheetEx.h"

namespace {
std::string g_strGuardedPort;  // empty: the user's guard
std::function<bool()> g_beforeRun;

// An empty name stands for a missing bitmap, which lets the sheet open without the picture.
std::string BitmapIfPresent(const char* name)
{
    return FindResource("BITMAP", name) ? std::string(name) : std::string();
}
}  // namespace

void CWizardApp::GuardPort(const std::string& port) { g_strGuardedPort = port; }

const std::string& CWizardApp::GuardedPort() { return g_strGuardedPort; }

void CWizardApp::SetBeforeRun(std::function<bool()> hook) { g_beforeRun = std::move(hook); }

std::string CWizardApp::PortRefusalText(const std::string& port)
{
    return "Another wizard is running on the port " + port + ": one port takes one wizard at a time.";
}

// The port is appended as given, so COM3 yields the fixed name followed by "-port-COM3". Two
// spellings of one device would give two names and two guards, hence the need for a resolved path.
std::string CWizardApp::PortInstanceName(const std::string& port)
{
    return std::string(kWizardInstanceName) + "-port-" + port;
}

void CWizardApp::ShowRefusal()
{
    if (!HasUiBackend())
        return;
    CMessageBoxInfo info;
    const std::string onlyOne = g_strGuardedPort.empty() ? std::string("the only one running")
                                                         : "the only one on the port " + g_strGuardedPort;
    // A guard error is tested first, because then nothing is known about another wizard and the
    // text may not claim that one is running. Otherwise the guarded port picks the message: empty
    // gives the string resource, COM3 gives the text naming COM3.
    info.text = !GuardError().empty()
                    ? "The Vorlane Application cannot start: it cannot make sure that it is " + onlyOne + " (" +
                          GuardError() + ")."
                    : g_strGuardedPort.empty() ? LoadString(IDS_ONE_INSTANCE) : PortRefusalText(g_strGuardedPort);
    info.caption = UiBackend().ApplicationTitle();
    info.flags = MB_OK;
    UiBackend().MessageBox(info);
}

void CWizardApp::ShowSettingsRefusal(const std::string& problem)
{
    if (!HasUiBackend())
        return;
    CMessageBoxInfo info;
    info.text = "The settings are not used: " + problem +
                ". The wizard runs with its default settings and stores none.";
    info.caption = UiBackend().ApplicationTitle();
    info.flags = MB_OK | MB_ICONWARNING;
    UiBackend().MessageBox(info);
}

void CWizardApp::ShowRecordProblem(const std::string& text)
{
    // With no user interface the problem goes to standard error, so it is not lost.
    if (!HasUiBackend()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    CMessageBoxInfo info;
    info.text = text;
    info.caption = UiBackend().ApplicationTitle();
    info.flags = MB_OK | MB_ICONWARNING;
    UiBackend().MessageBox(info);
}

void CWizardApp::RunSheet(CWizardSheetEx& sheet) { sheet.DoModal(); }

int CWizardApp::InitInstance()
{
    const std::string instance =
        g_strGuardedPort.empty() ? std::string(kWizardInstanceName) : PortInstanceName(g_strGuardedPort);
    // This comes before any settings are touched, so a refused start leaves the running wizard's
    // settings alone. m_bRefused makes Run return 1 whatever ExitInstance returns.
    if (!InitSingleInstance(instance.c_str())) {
        m_bRefused = true;
        ShowRefusal();
        return 0;
    }

    const CVariant& v = Variant();
    // The application must be named before the first Profile() call below, and m_bProfileChosen
    // then permits ExitInstance to write.
    SetProfileApplication("Tarvell", v.pszName);
    m_bProfileChosen = true;
    if (std::string problem = Profile().FolderProblem(); !problem.empty())
        ShowSettingsRefusal(problem);
    g_Log.SetApplication(v.pszName);  // its folder is made when the log first opens
    // A sped-up clock shortens every time-out: a log must say so.
    const CSystemClock* system = dynamic_cast<const CSystemClock*>(&Clock());
    g_Log.SetHeader(Format("Program: %s, variant %d (%s), version %s, clock speed-up %s", v.pszName, v.nVariant,
                           v.pszProductLines, CVersionBlock::Query(CVersionBlock::ProductVersionPath()).c_str(),
                           system ? Format("%g", system->SpeedUp()).c_str() : "none (a test's clock)"));
    // The trace is asked for by the setting or by --trace; neither stores it.
    if (Profile().GetInt(CInstrumentLink::kTraceSection, CInstrumentLink::kTraceKey, 0))
        g_InstrumentLink.SetTrace(1);
    // A reporter installed earlier is kept; the one set here captures this object and must not be
    // called after it is gone.
    if (!RunRecorder().HasReporter())
        RunRecorder().SetReporter([this](const std::string& text) { ShowRecordProblem(text); });
    CLinkVariant link;
    link.bSlaveVersionAcceptsPN = v.bSlaveVersionAcceptsPN;
    g_InstrumentLink.SetVariant(link);
    g_InstrumentLink.SetPortSetup(v.portSetup);

    // A missing key counts as 1, the simulated port. Writing the value back puts the default into
    // the settings.
    int demo = Profile().GetInt("Settings", "DemoMode", 1);
    Profile().WriteInt("Settings", "DemoMode", demo);
    g_pfnOpenPort = demo ? &OpenSimulatedPort : &OpenComPort;
    // The run (and its record) begins with its unit, not with the wait for it.
    if (g_beforeRun && !g_beforeRun())
        return 0;
    // A hook that returned false has already ended the start: no run begins, and since m_bRefused
    // stays false the exit code is not forced to 1.
    RunRecorder().Begin();

    // A picture that is missing leaves the sheet without it.
    std::string watermark = BitmapIfPresent(kWatermarkBitmap);
    std::string header = BitmapIfPresent(kHeaderBitmap);
    {
        CWizardSheetEx sheet(kCaption, nullptr, 0, watermark, header);
        // The window is set before the instance reports itself up, because OnAnotherInstance
        // brings nothing forward while it is null. It is cleared again before the sheet is
        // destroyed.
        m_pMainWnd = &sheet;
        MarkInstanceUp();
        RunSheet(sheet);
        m_pMainWnd = nullptr;
    }  // the pages store their settings here
    return 0;
}

int CWizardApp::ExitInstance()
{
    g_LinkThread.Stop(1);
    // The driver in place at the end is what gets stored, so a change made during the run carries
    // over to the next start.
    bool simulated = IsSimulatedPortInstalled();
    // A refused start never chose its settings: it leaves the running
    // wizard's "DemoMode" alone.
    if (m_bProfileChosen)
        Profile().WriteInt("Settings", "DemoMode", simulated ? 1 : 0);
    if (simulated)
        SimulatorControl().SendMessage(1);
    // The base class gives up the instance name, so this comes last: DemoMode is written before
    // another start can take the guard.
    return CWinAppEx::ExitInstance();
}
