#pragma once
// An application object with the single-instance rule: the first start
// holds the instance named by a fixed string; a later start asks it to come
// to the front and ends.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CSingleInstance;
class CUiWindow;

class CWinAppEx {
public:
    CWinAppEx();
    virtual ~CWinAppEx();
    CWinAppEx(const CWinAppEx&) = delete;
    CWinAppEx& operator=(const CWinAppEx&) = delete;

    // The start-up routine and the end of the program; Run calls both and
    // returns the process's exit code.
    virtual int InitInstance() { return 1; }
    virtual int ExitInstance();
    int Run(int argc, char** argv);

    // Non-zero when start-up may go on.
    virtual int InitSingleInstance(const char* instanceName);
    // A second start asked for us; always consumed (1).
    virtual int OnAnotherInstance(unsigned long wParam, long lParam);
    // Messages for the application; the instance message goes to OnAnotherInstance.
    virtual int PreTranslateMessage(unsigned message, unsigned long wParam, long lParam);

    // 1 when another instance holds the name. 0 otherwise; then
    // GuardError() tells whether this start holds it or could not set the
    // guard up at all (and InitSingleInstance refuses the start).
    int IsAnotherInstanceRunning(const char* name);
    const std::string& GuardError() const { return m_strGuardError; }
    int NotifyOtherInstance(unsigned long wParam, long lParam);
    // There are no security tokens here: always 0.
    int EnableTokenPrivilege(const char* privilege, int enable);

    // Arguments after the program name; options of the front end ("--...")
    // are not the shell command and are skipped when it is parsed.
    void SetCommandLine(const std::vector<std::string>& args) { m_args = args; }
    const std::vector<std::string>& CommandLine() const { return m_args; }

    // The number a registered message of that name would get (0xC000 to 0xFFFF).
    static unsigned RegisterWindowMessage(const std::string& name);

    unsigned m_nInstanceMsg = 0;
    CUiWindow* m_pMainWnd = nullptr;
    bool m_bRefused = false;  // a second start that was turned away

protected:
    enum EShellCommand { SHELL_NEW, SHELL_OPEN, SHELL_OTHER };
    EShellCommand ParseShellCommand() const;
    // The running instance answers "up" to queries from now on.
    void MarkInstanceUp();
    void StopInstance();

private:
    void WatchInstance();

    std::string m_strInstanceName;
    std::string m_strGuardError;  // why the instance guard could not be set up
    std::unique_ptr<CSingleInstance> m_pInstance;
    std::vector<std::string> m_args;
    std::thread m_watcher;
    std::atomic_bool m_bDispatchPosted{false};
};
