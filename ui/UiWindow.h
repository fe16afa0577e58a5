#pragma once
// What pages, dialogs and the sheet have in common: controls built from the
// window's template and addressed by id, data exchange, timers, message
// boxes, the wait cursor, waits that keep the window alive, help ids and
// the handlers a backend calls (init, timer, command, system keys).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/Control.h"
#include "ui/DataExchange.h"
#include "ui/DialogTemplate.h"
#include "ui/UiDefs.h"

class CUiWindowView;

class CUiWindow {
public:
    explicit CUiWindow(const CDialogTemplate* tmpl = nullptr);
    virtual ~CUiWindow();
    CUiWindow(const CUiWindow&) = delete;
    CUiWindow& operator=(const CUiWindow&) = delete;

    const CDialogTemplate& Template() const { return m_tmpl; }

    // --- controls by id --------------------------------------------------
    CControl* GetDlgItem(int id);  // null when the template has no such control
    const CControl* GetDlgItem(int id) const;
    const std::vector<std::unique_ptr<CControl>>& Controls() const { return m_controls; }
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, int state);
    int IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    int GetCheckedRadioButton(int firstId, int lastId) const;  // 0 when none
    void EnableDlgItem(int id, bool enable);
    void ShowDlgItem(int id, bool show);
    void GotoDlgCtrl(int id);
    // The radio buttons of the group that holds `id`, in template order.
    std::vector<CControl*> RadioGroup(int id);

    // --- the window itself ------------------------------------------------
    void SetWindowText(const std::string& caption);
    const std::string& GetWindowText() const { return m_strCaption; }
    void ShowWindow(int cmdShow);  // SW_HIDE, SW_SHOW, SW_MINIMIZE, SW_RESTORE
    int ShowState() const { return m_nShow; }
    void SetIcon(const std::string& resourceName) { m_strIcon = resourceName; }
    const std::string& Icon() const { return m_strIcon; }
    void SetHelpID(int id) { m_nHelpId = id; }
    int GetHelpID() const { return m_nHelpId; }
    CUiWindow* GetParent() const { return m_pParent; }
    void SetParent(CUiWindow* parent) { m_pParent = parent; }
    // Entries added to the window's system menu; chosen ones reach OnSysCommand.
    // An entry with empty text is a separator.
    void AppendSystemMenu(unsigned id, const std::string& text);
    const std::vector<std::pair<unsigned, std::string>>& SystemMenu() const { return m_sysMenu; }

    // --- data exchange ----------------------------------------------------
    virtual void DoDataExchange(CDataExchange* pDX) { (void)pDX; }
    bool UpdateData(bool saveAndValidate = true);

    // --- timers (periods in platform-clock milliseconds) ------------------
    unsigned SetTimer(unsigned id, uint32_t ms);
    bool KillTimer(unsigned id);

    // --- services ---------------------------------------------------------
    // An empty caption takes the application title.
    int MessageBox(const std::string& text, const std::string& caption = std::string(),
                   unsigned flags = MB_OK);
    void BeginWaitCursor();
    void EndWaitCursor();
    // Sleeps `ms` of clock time while the windows keep repainting; input is
    // ignored and no timer of ours fires meanwhile.
    void WaitKeepingEventLoop(uint32_t ms);
    void Beep(unsigned frequency, unsigned ms);

    // --- handlers ---------------------------------------------------------
    virtual bool OnInitDialog();  // first display; base shows the members
    virtual void OnTimer(unsigned id) { (void)id; }
    // Button and check box clicks; return true when handled.
    virtual bool OnCommand(int id) { (void)id; return false; }
    // Alt+key (and F10) while the focus is inside this window; true consumes it.
    virtual bool PreTranslateSysKey(int key) { (void)key; return false; }
    virtual void OnSysCommand(unsigned id) { (void)id; }

    // --- modal state ------------------------------------------------------
    void EndDialog(int result);
    bool IsEnded() const { return m_bEnded; }
    int ModalResult() const { return m_nResult; }

    // --- for backends -----------------------------------------------------
    // Runs OnInitDialog once, when the window is first displayed.
    void EnsureCreated();
    bool IsCreated() const { return m_bCreated; }
    // A window is destroyed (page removed); it would be built anew.
    virtual void MarkDestroyed();
    void BeginModal();  // clears the ended state before a modal run
    void SetView(CUiWindowView* view) { m_pView = view; }
    CUiWindowView* View() const { return m_pView; }
    void NotifyControlChanged(CControl& control, unsigned what);
    // The operator clicked the control: ignored when it is disabled or
    // hidden; automatic check boxes and radio buttons change state first.
    virtual bool UserClicked(int id);
    // Routes a command to its handler (dialogs and sheets add their own).
    virtual void DispatchCommand(int id);
    void DispatchTimer(unsigned id) { OnTimer(id); }
    // The operator asked to close the window (close box, Alt+F4, Escape).
    virtual void OnCloseRequest() {}
    // Runs `fn` on the user-interface thread after the current handler,
    // unless this window is gone by then. Safe from any thread while the
    // window object exists.
    void PostToSelf(std::function<void()> fn);
    // As if the operator closed the window, from the event loop: a sheet
    // asks its page, a dialog cancels. Safe from any thread, as above.
    void PostCloseRequest();
    // Whether the window object still exists: a backend that goes away
    // before its windows (or after them) touches only the living ones.
    static bool IsAlive(const CUiWindow* window);

protected:
    void SetTemplate(const CDialogTemplate& tmpl);  // before the first display
    void AddControl(const CControlTemplate& tmpl);

private:
    CDialogTemplate m_tmpl;
    std::vector<std::unique_ptr<CControl>> m_controls;
    std::string m_strCaption;
    std::string m_strIcon;
    std::vector<std::pair<unsigned, std::string>> m_sysMenu;
    CUiWindowView* m_pView = nullptr;
    CUiWindow* m_pParent = nullptr;
    int m_nHelpId = 0;
    int m_nShow = SW_SHOW;
    int m_nWaitCursor = 0;
    bool m_bCreated = false;
    bool m_bEnded = false;
    int m_nResult = 0;
    std::shared_ptr<bool> m_pAlive;
};
