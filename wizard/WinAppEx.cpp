#include "wizard/WinAppEx.h"

#include <cctype>

#include "platform/ipc/SingleInstance.h"
#include "ui/UiBackend.h"
#include "ui/UiWindow.h"

CWinAppEx::CWinAppEx() = default;

CWinAppEx::~CWinAppEx() { StopInstance(); }

int CWinAppEx::Run(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    SetCommandLine(args);
    InitInstance();
    int code = ExitInstance();
    return m_bRefused ? 1 : code;
}

int CWinAppEx::ExitInstance()
{
    StopInstance();
    return 0;
}

unsigned CWinAppEx::RegisterWindowMessage(const std::string& name)
{
    uint32_t h = 2166136261u;  // FNV-1a: the same name gives the same number everywhere
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return 0xC000u + (h % 0x4000u);
}

CWinAppEx::EShellCommand CWinAppEx::ParseShellCommand() const
{
    // A flag decides the command wherever it stands ("notes.txt /p" prints);
    // a file name alone makes it an open.
    bool fileName = false;
    for (const std::string& a : m_args) {
        if (a.rfind("--", 0) == 0)
            continue;  // front-end option
        if (!a.empty() && (a[0] == '/' || a[0] == '-')) {
            std::string flag = a.substr(1);
            for (char& c : flag)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (flag == "p" || flag == "pt" || flag == "dde" || flag == "unregister" || flag == "unregserver")
                return SHELL_OTHER;
            continue;
        }
        fileName = true;
    }
    return fileName ? SHELL_OPEN : SHELL_NEW;
}

int CWinAppEx::InitSingleInstance(const char* instanceName)
{
    if (instanceName) {
        m_strInstanceName = instanceName;
        m_nInstanceMsg = RegisterWindowMessage(m_strInstanceName);
        if (IsAnotherInstanceRunning(instanceName)) {
            EShellCommand command = ParseShellCommand();
            if (command != SHELL_OTHER) {
                // A file name would travel as an atom; the wizard opens no
                // documents, so the running instance gets 0 either way.
                NotifyOtherInstance(0, 0);
                return 0;
            }
        }
        // Without a guard nothing tells whether another wizard runs on the
        // same port: no start rather than two.
        if (!m_strGuardError.empty())
            return 0;
    }
    return 1;
}

int CWinAppEx::IsAnotherInstanceRunning(const char* name)
{
    m_strGuardError.clear();
    auto instance = std::make_unique<CSingleInstance>(name);
    if (instance->Create()) {
        instance->SetHandler([this](unsigned long wParam, long lParam) {
            PreTranslateMessage(m_nInstanceMsg, wParam, lParam);
        });
        m_pInstance = std::move(instance);
        m_watcher = std::thread([this] { WatchInstance(); });
        return 0;
    }
    if (instance->AnotherInstanceRunning())
        return 1;
    m_strGuardError = instance->Error().empty() ? std::string("unknown failure") : instance->Error();
    return 0;
}

int CWinAppEx::NotifyOtherInstance(unsigned long wParam, long lParam)
{
    EnableTokenPrivilege("SeTcbPrivilege", 1);
    return CSingleInstance::Post(m_strInstanceName, wParam, lParam) ? 1 : 0;
}

int CWinAppEx::EnableTokenPrivilege(const char* privilege, int enable)
{
    (void)privilege;
    (void)enable;
    return 0;
}

int CWinAppEx::PreTranslateMessage(unsigned message, unsigned long wParam, long lParam)
{
    if (m_nInstanceMsg != 0 && message == m_nInstanceMsg)
        return OnAnotherInstance(wParam, lParam);
    return 0;
}

int CWinAppEx::OnAnotherInstance(unsigned long wParam, long lParam)
{
    (void)wParam;  // no atoms to delete: the wizard never takes a file name
    (void)lParam;
    if (!HasUiBackend() || !m_pMainWnd)
        return 1;
    // The innermost open window (a dialog of the wizard, else the sheet)
    // is raised, shown or restored first.
    UiBackend().BringToFront();
    return 1;
}

void CWinAppEx::MarkInstanceUp()
{
    if (m_pInstance)
        m_pInstance->SetUp(true);
}

// Messages from later starts arrive on the instance's listening thread;
// they are handled on the user-interface thread, between its other work.
void CWinAppEx::WatchInstance()
{
    for (;;) {
        int n = m_pInstance->WaitForMessages(-1);
        if (n < 0)
            return;
        if (n == 0)
            continue;
        if (!HasUiBackend()) {
            m_pInstance->Dispatch();  // nothing to bring forward yet
            continue;
        }
        if (!m_bDispatchPosted.exchange(true)) {
            UiBackend().Post([this] {
                m_bDispatchPosted = false;
                if (m_pInstance)
                    m_pInstance->Dispatch();
            });
        }
        // Until the posted dispatch drains the queue the descriptor stays
        // readable; give the user-interface thread its turn.
        if (m_pInstance->WaitCancelled(20))
            return;
    }
}

void CWinAppEx::StopInstance()
{
    if (m_watcher.joinable()) {
        m_pInstance->CancelWaits();
        m_watcher.join();
    }
    m_pInstance.reset();
}
