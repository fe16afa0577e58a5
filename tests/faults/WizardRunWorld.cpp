/*
 * Prepares the surroundings of one wizard run and reads back what it left. The constructor makes a
 * temporary folder and a namespace, Env turns both into environment strings for the child process,
 * and StartPtyLine spawns the serial line program with its link in that folder. Callers check Made
 * first, because a failed mkdtemp leaves the folder name empty.
 */
#include "WizardRunWorld.h"

#include "LeftoverSimulator.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <unistd.h>

CWizardRunWorld::CWizardRunWorld(const std::string& tag)
{
    static int s_nWorlds = 0;
    char tmpl[] = "/tmp/vorlane-run-XXXXXX";
    if (mkdtemp(tmpl))
        m_strDir = tmpl;
    // The process id keeps parallel test programs apart and the counter separates worlds within
    // one process: tag "a" in process 41 gives "a41-1", then "a41-2".
    m_strNamespace = tag + std::to_string(getpid()) + "-" + std::to_string(++s_nWorlds);
}

CWizardRunWorld::~CWizardRunWorld()
{
    // Closed before the folder goes, since its state and locks lie in there.
    CloseLeftover();
    std::error_code ec;
    if (Made())
        std::filesystem::remove_all(m_strDir, ec);
}

std::vector<std::string> CWizardRunWorld::Env(const std::string& ipcNamespace) const
{
    return {"VORLANE_SPEEDUP=30",
            "VORLANE_IPC_NAMESPACE=" + (ipcNamespace.empty() ? m_strNamespace : ipcNamespace),
            "XDG_CONFIG_HOME=" + m_strDir + "/config",
            "XDG_STATE_HOME=" + m_strDir + "/state",
            "VORLANE_LOCK_DIR=" + m_strDir,
            "QT_QPA_PLATFORM=offscreen"};
}

bool CWizardRunWorld::StartPtyLine(CChildProcess& line, const std::vector<std::string>& more) const
{
#ifdef QYLSIM_PTY_PATH
    std::vector<std::string> args = {QYLSIM_PTY_PATH, "--link", Link(), "--auto-power-cycle"};
    args.insert(args.end(), more.begin(), more.end());
    // qylsim-pty names its pseudo-terminal once it serves.
    return line.Spawn(args, {"VORLANE_SPEEDUP=30"}) && line.ReadLine().compare(0, 9, "/dev/pts/") == 0;
#else
    (void)line;
    (void)more;
    return false;
#endif
}

bool CWizardRunWorld::CloseLeftover() const { return CloseLeftoverSimulator(m_strNamespace); }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string LogNamedIn(const std::string& out)
{
    const size_t at = out.find("Log file: ");
    if (at == std::string::npos)
        return std::string();
    // The 10 is the length of "Log file: ". Without a newline the count becomes huge and substr
    // stops at the end of the text.
    return ReadText(out.substr(at + 10, out.find('\n', at) - at - 10));
}

std::string Tail(const std::string& text) { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }
