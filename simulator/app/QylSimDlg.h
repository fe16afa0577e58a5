#pragma once
// The simulator's main window (dialog 102): what the simulator is, and a
// live view of what the simulated instrument does. It answers the presence
// messages: wParam 1 closes it, 0 restores it.
#include "ui/Dialog.h"
#include "simulator/SimQylWnd.h"

#include <functional>
#include <string>

class CSimulatorPresence;
class ISimEngine;

class CQylSimDlg : public CDialog {
public:
    // Control ids of the live view.
    enum {
        IDC_SIM_MODE = 1000,
        IDC_SIM_DOWNLOAD = 1001,
        IDC_SIM_COMMAND = 1002,
        IDC_SIM_REPLY = 1003,
        IDC_SIM_ABOUT = 1004,
        IDC_SIM_LINE = 1005,
        IDC_SIM_POWERCYCLE = 1006,
    };
    enum { TIMER_VIEW = 1, TIMER_PRESENCE = 2 };
    static constexpr uint32_t kViewPeriod = 250;     // ms
    static constexpr uint32_t kPresencePeriod = 50;  // ms

    // `presence` and `engine` may be null (tests); both outlive the dialog.
    CQylSimDlg(CSimulatorPresence* presence, ISimEngine* engine, bool minimised);
    ~CQylSimDlg() override;

    // The mailbox dialog as given; with a power-cycle row under it for an
    // instrument that can be switched off and on.
    static CDialogTemplate MakeTemplate(bool powerCycleRow);

    bool OnInitDialog() override;
    void OnTimer(unsigned id) override;
    bool OnCommand(int id) override;
    void OnSysCommand(unsigned id) override;
    // The presence message: non-zero closes, zero restores. Returns 1.
    int OnRegMsgRestoreApp(unsigned long wParam, long lParam);
    void RefreshView();

    // The live view's lines for a snapshot.
    static std::string ModeLine(const SSimSnapshot& s);
    static std::string DownloadLine(const SSimSnapshot& s);
    static std::string TrafficLine(const char* label, const std::string& text);

    int AboutBoxesShown() const { return m_nAboutShown; }
    // Reports "up", "restore" and "close" as they are handled (--trace).
    void SetTrace(std::function<void(const std::string&)> trace) { m_trace = std::move(trace); }

private:
    void ShowAbout();

    CSimulatorPresence* m_pPresence;
    ISimEngine* m_pEngine;
    bool m_bMinimised;
    int m_nAboutShown = 0;
    std::function<void(const std::string&)> m_trace;
};
