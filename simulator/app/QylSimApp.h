#pragma once
// The simulator program: its command line, its single instance, the
// instrument's worker around the modal main window.
#include "platform/ipc/SimulatorPresence.h"
#include "simulator/app/SimEngine.h"

#include <functional>
#include <memory>
#include <string>

class CQylSimDlg;

class CQylSimApp {
public:
    struct COptions {
        bool bMinimised = false;
        bool bHeadless = false;      // the worker and the presence, no window
        bool bPty = false;           // a pseudo-terminal instead of the mailbox
        std::string strLink;         // --link: a symlink to the pty's device
        bool bAutoPowerCycle = false;
        bool bHelp = false;
        bool bVersion = false;
        bool bTrace = false;         // --trace: presence events on stdout
        std::string strScreenshots;  // --screenshots: pictures of the windows go here
        int nWizardPipe = -1;        // --wizard-pipe: closes when the wizard that started us is gone
        std::string strUpgradeMaster;  // --upgrade-master: the version a master image brings
        std::string strUpgradeSlave;   // --upgrade-slave: the version a slave stream brings
        std::string strError;        // set when the command line is wrong
    };
    using EngineFactory = std::function<std::unique_ptr<ISimEngine>(const COptions&, std::string& error)>;

    static COptions ParseCommandLine(int argc, const char* const* argv);
    static std::string Usage();
    static std::string VersionText();

    // The engines the program offers; tests install their own.
    void SetEngineFactory(EngineFactory factory) { m_factory = std::move(factory); }
    // Called once the main window exists, before its modal run.
    void SetDialogHook(std::function<void(CQylSimDlg&)> hook) { m_hook = std::move(hook); }

    // The whole run: the process's exit code. A second start restores the
    // first and ends with 0.
    int Run(const COptions& options);

    CSimulatorPresence& Presence() { return m_presence; }

    // Ends a headless run as a close message does (from any thread).
    static void StopHeadless();

private:
    int RunHeadless(ISimEngine& engine, const COptions& options);

    CSimulatorPresence m_presence;
    EngineFactory m_factory;
    std::function<void(CQylSimDlg&)> m_hook;
};
