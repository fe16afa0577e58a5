#pragma once
// The operator of a terminal run: takes each page's choices from the
// command line (or asks a terminal user), presses Next when a page is done,
// answers message boxes and the password dialog, and ends the run with a
// status when the wizard cannot go on by itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/UiWindow.h"
#include "ui/headless/HeadlessObserver.h"
#include "wizard/terminal/BoxPolicy.h"
#include "wizard/terminal/TerminalIo.h"
#include "wizard/terminal/TerminalOptions.h"
#include "wizard/terminal/TerminalPages.h"
#include "wizard/terminal/TerminalPrompts.h"
#include "wizard/terminal/TerminalRenderer.h"

class CDialog;
class CHeadlessBackend;
class CPropertyPageEx;
class CPropertySheetEx;

class CTerminalDriver : public CHeadlessObserver {
public:
    static constexpr uint32_t kTickMs = 100;             // how often the pages are looked at
    static constexpr uint32_t kTestPageLimitMs = 35000;  // the test gives up after 20 s of silence
    static constexpr uint32_t kStallLimitMs = 90000;     // a working page with nothing changing

    CTerminalDriver(CHeadlessBackend& ui, CTerminalRenderer& renderer, CTerminalIo& io,
                    const CTerminalOptions& options);
    ~CTerminalDriver() override;

    // Answers, dialog driver and the page tick go onto the backend.
    void Start();
    void Stop();

    // The validation password (from --password-file); wiped when done.
    void SetPassword(const std::string& password) { m_strPassword = password; }

    // --- after the run ----------------------------------------------------
    int PendingExit() const { return m_nExit; }  // 0: none decided
    const std::string& Message() const { return m_strMessage; }
    bool FinishReached() const { return m_bFinishReached; }
    int SheetResult() const { return m_nSheetResult; }
    bool SheetSeen() const { return m_bSheetSeen; }
    // The COM index the run uses, its --port device set up first (once).
    int PreparePort();
    // The finish page's report; the title and running text of the last page seen.
    const std::string& Report() const { return m_strReport; }
    const std::string& LastPageTitle() const { return m_strLastTitle; }
    const std::string& LastPageText() const { return m_strLastText; }
    bool MasterAsked() const { return m_bMasterAsked; }
    bool SlaveAsked() const { return m_bSlaveAsked; }

    // --- CHeadlessObserver ---------------------------------------------------
    void WindowOpened(CUiWindow& window) override;
    void WindowClosed(CUiWindow& window, int result) override;
    void PageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page) override;

    // For tests: one look at the pages, as the tick does.
    void Tick();
    int AnswerBox(const CMessageBoxInfo& info);
    void DriveDialog(CDialog& dialog);

private:
    // The page handlers act through the driver's navigation and run state.
    friend class CTerminalPages;

    class CTicker : public CUiWindow {
    public:
        explicit CTicker(CTerminalDriver& driver) : m_driver(driver) {}
        void OnTimer(unsigned id) override
        {
            (void)id;
            m_driver.Tick();
        }

    private:
        CTerminalDriver& m_driver;
    };

    enum class ENav { Next, Finish, Back, Retry, Help, Cancel };

    // A page whose work ended: Next by itself, or the operator's choice.
    void Proceed(CPropertyPageEx& page, bool ask);
    std::optional<ENav> AskNavigation(CPropertyPageEx& page, const std::string& question);
    void Navigate(ENav nav);
    bool Press(int id);  // a sheet button or a page control, as a click
    // Ends the run with `status`: the wizard is cancelled (its own question
    // answered Yes) and shuts down as after Cancel.
    void EndRun(int status, const std::string& message);
    void Refused(CPropertyPageEx& page);

    void NoInput();

    // Whether the pages' own questions go to the operator: a lane's station
    // forwards message boxes only; its pages go on as they would alone.
    bool PagesAsk() const { return m_io.CanAsk() && !m_options.bLane; }

    bool Enabled(int id) const;
    std::string PageText(CPropertyPageEx& page, int id) const;
    static bool LinkLost(CPropertyPageEx& page);  // a sequence page that timed out
    void SetupPortDevice();

    CHeadlessBackend& m_ui;
    CTerminalRenderer& m_renderer;
    CTerminalIo& m_io;
    const CTerminalOptions& m_options;
    CTicker m_ticker;
    CTerminalPrompts m_prompts{m_io};
    CTerminalPages m_pages{*this};
    bool m_bStarted = false;
    bool m_bInTick = false;

    // The page being looked after and what was done on it.
    CPropertyPageEx* m_pPage = nullptr;
    unsigned m_nActivations = 0;
    unsigned m_nHandledActivation = ~0u;
    bool m_bActed = false;
    int m_nRefusals = 0;
    uint32_t m_dwActivated = 0;

    int m_nExit = 0;
    std::string m_strMessage;
    bool m_bOwnCancel = false;
    bool m_bInterrupting = false;  // Ctrl+C pressed Cancel; its question is the operator's
    bool m_bFinishReached = false;
    bool m_bSheetSeen = false;
    int m_nSheetResult = 0;
    bool m_bMasterAsked = false;
    bool m_bSlaveAsked = false;
    bool m_bDemo = false;

    std::string m_strReport;
    std::string m_strLastTitle;
    std::string m_strLastText;

    std::string m_strPassword;
    bool m_bPasswordRefused = false;

    int m_nPortIndex = -1;  // COM index for --port (the device's, once resolved)
    // A lane's port as the station named it: the lane opens it as COM1 of its
    // own process, but the operator knows it by this name.
    std::string m_strLanePort;
    bool m_bPortSetUp = false;
};
