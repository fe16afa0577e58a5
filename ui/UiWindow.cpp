/*
 * Implements the window model without drawing anything: state lives in the window and its
 * controls, and changes are passed to an attached view, if there is one. Controls are built from
 * the template and found by id; clicks go from UserClicked through DispatchCommand to OnCommand.
 * Timers, message boxes, waits and the end of a modal run are handed to the installed backend. A
 * registry of live windows and a shared alive token let backends and posted functions find out
 * that a window is gone before they touch it.
 */
#include "ui/UiWindow.h"

#include <mutex>
#include <set>

#include "ui/UiBackend.h"
#include "ui/UiWindowView.h"

namespace {
std::mutex g_liveMutex;
std::set<const CUiWindow*>& LiveWindows()
{
    // Built on first use, so a window with static storage can register whatever the initialization
    // order. Callers hold g_liveMutex.
    static std::set<const CUiWindow*> live;
    return live;
}
}  // namespace

CUiWindow::CUiWindow(const CDialogTemplate* tmpl) : m_pAlive(std::make_shared<bool>(true))
{
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        LiveWindows().insert(this);
    }
    if (tmpl)
        SetTemplate(*tmpl);
}

bool CUiWindow::IsAlive(const CUiWindow* window)
{
    // Compares addresses and never reads through the pointer, so the object may already be gone; a
    // new window at the same address counts as alive.
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return LiveWindows().count(window) != 0;
}

CUiWindow::~CUiWindow()
{
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        LiveWindows().erase(this);
    }
    m_pAlive.reset();
    if (HasUiBackend())
        UiBackend().WindowDestroyed(*this);
}

void CUiWindow::SetTemplate(const CDialogTemplate& tmpl)
{
    m_tmpl = tmpl;
    m_strCaption = tmpl.caption;
    // Frees the old controls: pointers got from GetDlgItem earlier are invalid after this.
    m_controls.clear();
    for (const CControlTemplate& c : tmpl.controls)
        m_controls.push_back(std::make_unique<CControl>(*this, c));
}

void CUiWindow::AddControl(const CControlTemplate& tmpl)
{
    m_tmpl.controls.push_back(tmpl);
    m_controls.push_back(std::make_unique<CControl>(*this, tmpl));
}

CControl* CUiWindow::GetDlgItem(int id)
{
    // Many controls may share this id, so a lookup by it finds none instead of the first label.
    if (id == IDC_STATIC)
        return nullptr;
    for (auto& c : m_controls)
        if (c->GetDlgCtrlID() == id)
            return c.get();
    return nullptr;
}

const CControl* CUiWindow::GetDlgItem(int id) const
{
    return const_cast<CUiWindow*>(this)->GetDlgItem(id);
}

void CUiWindow::SetDlgItemText(int id, const std::string& text)
{
    if (CControl* c = GetDlgItem(id))
        c->SetWindowText(text);
}

std::string CUiWindow::GetDlgItemText(int id) const
{
    const CControl* c = GetDlgItem(id);
    return c ? c->GetWindowText() : std::string();
}

void CUiWindow::CheckDlgButton(int id, int state)
{
    if (CControl* c = GetDlgItem(id))
        c->SetCheck(state);
}

int CUiWindow::IsDlgButtonChecked(int id) const
{
    const CControl* c = GetDlgItem(id);
    return c ? c->GetCheck() : BST_UNCHECKED;
}

void CUiWindow::CheckRadioButton(int firstId, int lastId, int checkId)
{
    for (auto& c : m_controls) {
        int id = c->GetDlgCtrlID();
        // Goes by id range, whatever the control's kind: with 10 to 12 and checkId 11, 11 is
        // checked and 10 and 12 are cleared. A checkId outside the range clears them all.
        if (id >= firstId && id <= lastId)
            c->SetCheck(id == checkId ? BST_CHECKED : BST_UNCHECKED);
    }
}

int CUiWindow::GetCheckedRadioButton(int firstId, int lastId) const
{
    for (const auto& c : m_controls) {
        int id = c->GetDlgCtrlID();
        if (id >= firstId && id <= lastId && c->GetCheck() == BST_CHECKED)
            return id;
    }
    return 0;
}

void CUiWindow::EnableDlgItem(int id, bool enable)
{
    if (CControl* c = GetDlgItem(id))
        c->EnableWindow(enable);
}

void CUiWindow::ShowDlgItem(int id, bool show)
{
    if (CControl* c = GetDlgItem(id))
        c->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CUiWindow::GotoDlgCtrl(int id)
{
    if (CControl* c = GetDlgItem(id))
        c->SetFocus();
}

std::vector<CControl*> CUiWindow::RadioGroup(int id)
{
    std::vector<CControl*> group;
    size_t n = m_controls.size(), at = n;
    for (size_t i = 0; i < n; ++i)
        if (m_controls[i]->GetDlgCtrlID() == id && m_controls[i]->Kind() == EControlKind::RadioButton)
            at = i;
    if (at == n)
        return group;
    auto radio = [&](size_t i) { return m_controls[i]->Kind() == EControlKind::RadioButton; };
    auto starts = [&](size_t i) { return (m_controls[i]->Template().style & CS_GROUP) != 0; };
    // Walks back to the control that starts the group, then forward to the next start or the first
    // control that is no radio button. With radios A (CS_GROUP), B, C, D (CS_GROUP) and C asked
    // for, first goes 2, 1, 0 and the result is A, B, C.
    size_t first = at;
    while (first > 0 && !starts(first) && radio(first - 1))
        --first;
    for (size_t i = first; i < n && radio(i) && (i == first || !starts(i)); ++i)
        group.push_back(m_controls[i].get());
    return group;
}

void CUiWindow::SetWindowText(const std::string& caption)
{
    if (caption == m_strCaption)
        return;
    m_strCaption = caption;
    if (m_pView)
        m_pView->WindowTextChanged();
}

void CUiWindow::ShowWindow(int cmdShow)
{
    m_nShow = cmdShow;
    if (m_pView)
        m_pView->ShowStateChanged(cmdShow);
}

void CUiWindow::AppendSystemMenu(unsigned id, const std::string& text)
{
    m_sysMenu.emplace_back(id, text);
}

bool CUiWindow::UpdateData(bool saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}

unsigned CUiWindow::SetTimer(unsigned id, uint32_t ms)
{
    UiBackend().SetTimer(*this, id, ms);
    return id;
}

bool CUiWindow::KillTimer(unsigned id)
{
    if (!HasUiBackend())
        return false;
    UiBackend().KillTimer(*this, id);
    return true;
}

int CUiWindow::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    CMessageBoxInfo info;
    info.text = text;
    info.caption = caption.empty() ? UiBackend().ApplicationTitle() : caption;
    info.flags = flags;
    info.owner = this;
    return UiBackend().MessageBox(info);
}

void CUiWindow::BeginWaitCursor()
{
    ++m_nWaitCursor;
    UiBackend().BeginWaitCursor();
}

void CUiWindow::EndWaitCursor()
{
    // A surplus call is dropped here, so this window cannot take back a wait cursor that another
    // one began.
    if (m_nWaitCursor == 0)
        return;
    --m_nWaitCursor;
    UiBackend().EndWaitCursor();
}

void CUiWindow::WaitKeepingEventLoop(uint32_t ms)
{
    UiBackend().WaitKeepingEventLoop(ms);
}

void CUiWindow::Beep(unsigned frequency, unsigned ms)
{
    UiBackend().Beep(frequency, ms);
}

bool CUiWindow::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CUiWindow::EndDialog(int result)
{
    m_nResult = result;
    m_bEnded = true;
    if (HasUiBackend())
        UiBackend().WindowEnded(*this);
}

void CUiWindow::EnsureCreated()
{
    if (m_bCreated)
        return;
    // Set before the handler runs, so a nested call from OnInitDialog does not start it again.
    m_bCreated = true;
    OnInitDialog();
}

void CUiWindow::MarkDestroyed()
{
    // Lets EnsureCreated run OnInitDialog again if the window is shown once more. Wait cursors
    // still open are given back below.
    m_bCreated = false;
    while (m_nWaitCursor > 0)
        EndWaitCursor();
    if (HasUiBackend())
        UiBackend().WindowDestroyed(*this);
    m_pView = nullptr;
}

void CUiWindow::BeginModal()
{
    m_bEnded = false;
    m_nResult = 0;
}

void CUiWindow::NotifyControlChanged(CControl& control, unsigned what)
{
    if (m_pView)
        m_pView->ControlChanged(control, what);
}

bool CUiWindow::UserClicked(int id)
{
    CControl* c = GetDlgItem(id);
    if (!c || !c->IsButton() || !c->IsWindowEnabled() || !c->IsWindowVisible())
        return false;
    // The state changes before the command goes out, so OnCommand reads the new one. A check box
    // in the indeterminate state becomes checked.
    if (c->Kind() == EControlKind::CheckBox) {
        c->SetCheck(c->GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    } else if (c->Kind() == EControlKind::RadioButton) {
        for (CControl* r : RadioGroup(id))
            r->SetCheck(r == c ? BST_CHECKED : BST_UNCHECKED);
    }
    DispatchCommand(id);
    return true;
}

void CUiWindow::DispatchCommand(int id)
{
    OnCommand(id);
}

void CUiWindow::PostToSelf(std::function<void()> fn)
{
    // The weak token does not keep the window alive; it lets the function be skipped if the window
    // dies while it waits in the queue.
    std::weak_ptr<bool> alive = m_pAlive;
    UiBackend().Post([alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

void CUiWindow::PostCloseRequest()
{
    PostToSelf([this] { OnCloseRequest(); });
}
