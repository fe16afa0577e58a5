#pragma once
// One run of the wizard program under test: a private folder for its
// settings, state and locks, IPC names of its own (so the simulator it starts
// meets no other test's), the environment that points the wizard at them, and
// qylsim-pty serving a serial line in that folder.
#include "ChildProcess.h"

#include <string>
#include <vector>

class CWizardRunWorld {
public:
    explicit CWizardRunWorld(const std::string& tag);
    ~CWizardRunWorld();  // closes a simulator left behind, removes the folder
    CWizardRunWorld(const CWizardRunWorld&) = delete;
    CWizardRunWorld& operator=(const CWizardRunWorld&) = delete;

    bool Made() const { return !m_strDir.empty(); }
    const std::string& Dir() const { return m_strDir; }
    const std::string& Namespace() const { return m_strNamespace; }
    // Sped up 30 times, offscreen; `ipcNamespace` empty: the world's own.
    std::vector<std::string> Env(const std::string& ipcNamespace = std::string()) const;
    // The device path qylsim-pty links its line to.
    std::string Link() const { return m_strDir + "/com1"; }
    // Starts qylsim-pty on Link() (it powers itself on again after the
    // operator's power cycle) with `more` arguments; true once it serves.
    bool StartPtyLine(CChildProcess& line, const std::vector<std::string>& more) const;
    // Whether a simulator of the world's names was still there (then closed).
    bool CloseLeftover() const;

private:
    std::string m_strDir;
    std::string m_strNamespace;
};

std::string ReadText(const std::string& path);
// The text of the log a run's output names in its "Log file: " line; empty
// when it names none.
std::string LogNamedIn(const std::string& out);
// The last 3000 characters, for a failure message.
std::string Tail(const std::string& text);
