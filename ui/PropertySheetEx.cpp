#include "ui/PropertySheetEx.h"

#include <algorithm>

#include "ui/UiBackend.h"
#include "ui/UiWindowView.h"

namespace {
CControlTemplate Button(int id, const char* text, EControlKind kind = EControlKind::PushButton,
                        unsigned style = 0)
{
    return MakeControl(id, kind, text, 0, 0, 50, 14, style);
}
}  // namespace

CPropertySheetEx::CPropertySheetEx(const std::string& caption, CUiWindow* parent, unsigned selectPage,
                                   const std::string& watermark, const std::string& header)
    : m_nStartPage(selectPage), m_strWatermark(watermark), m_strHeader(header)
{
    CDialogTemplate t;
    t.caption = caption;
    SetTemplate(t);
    SetParent(parent);
    AddControl(Button(IDHELP, "&Help"));
    AddControl(Button(ID_WIZBACK, "< &Back"));
    AddControl(Button(ID_WIZNEXT, "&Next >", EControlKind::DefPushButton));
    AddControl(Button(ID_WIZFINISH, "Finish", EControlKind::PushButton, CS_HIDDEN));
    AddControl(Button(IDCANCEL, "Cancel"));
}

void CPropertySheetEx::AddPage(CPropertyPageEx* page)
{
    page->m_pSheet = this;
    m_pages.push_back(page);
}

void CPropertySheetEx::RemovePage(CPropertyPageEx* page)
{
    int index = GetPageIndex(page);
    if (index >= 0)
        RemovePage(index);
}

void CPropertySheetEx::RemovePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return;
    CPropertyPageEx* page = m_pages[index];
    bool wasActive = index == m_nActive;
    m_pages.erase(m_pages.begin() + index);
    // A view may hold a page it was never asked to show (the native sheet
    // makes every page up front): it hears of each removal.
    if (View())
        View()->PageRemoved(*page);
    if (page->IsCreated())
        page->MarkDestroyed();
    page->m_pSheet = nullptr;
    if (index < m_nActive) {
        --m_nActive;
    } else if (wasActive) {
        m_nActive = -1;
        if (!m_pages.empty())
            Activate(std::min(index, GetPageCount() - 1), 0);
    }
}

CPropertyPageEx* CPropertySheetEx::GetActivePage() const
{
    return GetPage(m_nActive);
}

CPropertyPageEx* CPropertySheetEx::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

int CPropertySheetEx::GetPageIndex(const CPropertyPageEx* page) const
{
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

bool CPropertySheetEx::SetActivePage(int index)
{
    CPropertyPageEx* current = GetActivePage();
    if (current && !current->OnKillActive())
        return false;
    return Activate(index, 0);
}

int CPropertySheetEx::IndexOfTemplate(int templateId) const
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[i]->Template().id == templateId)
            return i;
    return -1;
}

// Activates the page at `index`; a page whose OnSetActive says no is
// skipped in `direction` (0: no skipping). Keeps the old page when none takes it.
bool CPropertySheetEx::Activate(int index, int direction)
{
    int old = m_nActive;
    for (int i = index; i >= 0 && i < GetPageCount(); i += direction) {
        CPropertyPageEx* page = m_pages[i];
        if (!page->IsCreated()) {
            if (View())
                View()->PageCreated(*page);
            page->EnsureCreated();
        }
        m_nActive = i;
        if (View())
            View()->PageActivating(page);
        if (page->OnSetActive()) {
            // A page that moved the sheet on from its own activation has
            // already been reported.
            if (GetActivePage() == page && View()) {
                View()->ActivePageChanged(page);
                View()->WindowTextChanged();
            }
            return true;
        }
        if (direction == 0)
            break;
    }
    m_nActive = old;
    if (View())
        View()->PageActivating(nullptr);
    return false;
}

void CPropertySheetEx::SetHeaderMark(const std::string& mark)
{
    if (mark == m_strHeaderMark)
        return;
    m_strHeaderMark = mark;
    if (View())
        View()->HeaderMarkChanged();
}

std::string CPropertySheetEx::DisplayedCaption() const
{
    CPropertyPageEx* page = GetActivePage();
    if (page && !page->GetWindowText().empty())
        return page->GetWindowText();
    return GetWindowText();
}

void CPropertySheetEx::SetWizardButtons(unsigned flags)
{
    PostToSelf([this, flags] { ApplyWizardButtons(flags); });
}

void CPropertySheetEx::ApplyWizardButtons(unsigned flags)
{
    CControl* back = GetDlgItem(ID_WIZBACK);
    CControl* next = GetDlgItem(ID_WIZNEXT);
    CControl* finish = GetDlgItem(ID_WIZFINISH);
    back->EnableWindow((flags & PSWIZB_BACK) != 0);
    next->EnableWindow((flags & PSWIZB_NEXT) != 0);
    if (m_bHasFinish) {
        finish->EnableWindow(!(flags & PSWIZB_DISABLEDFINISH));
        return;
    }
    if (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) {
        next->ShowWindow(SW_HIDE);
        finish->ShowWindow(SW_SHOW);
        finish->EnableWindow((flags & PSWIZB_FINISH) != 0);
    } else {
        finish->ShowWindow(SW_HIDE);
        finish->EnableWindow(false);
        next->ShowWindow(SW_SHOW);
    }
}

bool CPropertySheetEx::PressButton(int button)
{
    switch (button) {
    case PSBTN_BACK:
        return GoBack();
    case PSBTN_NEXT:
        return GoNext();
    case PSBTN_FINISH:
        return Finish();
    case PSBTN_CANCEL:
        return Cancel();
    case PSBTN_HELP: {
        CPropertyPageEx* page = GetActivePage();
        WinHelp(page ? static_cast<uint32_t>(page->GetHelpID()) : 0, HELP_CONTEXT);
        return true;
    }
    default:
        return false;
    }
}

void CPropertySheetEx::SetDefaultButton(int id)
{
    if (!IsSheetButton(id))
        return;
    for (int b : {IDHELP, ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL})
        GetDlgItem(b)->SetDefault(b == id);
}

void CPropertySheetEx::SetFinishText(const std::string& text)
{
    m_bHasFinish = true;
    CControl* finish = GetDlgItem(ID_WIZFINISH);
    finish->SetWindowText(text);
    finish->ShowWindow(SW_SHOW);
    finish->EnableWindow(true);
    GetDlgItem(ID_WIZBACK)->ShowWindow(SW_HIDE);
    GetDlgItem(ID_WIZNEXT)->ShowWindow(SW_HIDE);
    SetDefaultButton(ID_WIZFINISH);
}

bool CPropertySheetEx::GoNext()
{
    CPropertyPageEx* page = GetActivePage();
    if (!page)
        return false;
    int answer = page->OnWizardNext();
    if (answer == -1)
        return false;
    int from = GetPageIndex(page);
    int target = answer > 0 ? IndexOfTemplate(answer) : -1;
    if (target < 0)
        target = from + 1;
    if (target >= GetPageCount())
        return Finish();  // Next on the last page ends the wizard
    if (!page->OnKillActive())
        return false;
    return Activate(target, +1);
}

bool CPropertySheetEx::GoBack()
{
    CPropertyPageEx* page = GetActivePage();
    if (!page)
        return false;
    int answer = page->OnWizardBack();
    if (answer == -1)
        return false;
    int from = GetPageIndex(page);
    int target = answer > 0 ? IndexOfTemplate(answer) : from - 1;
    if (target < 0)
        return false;
    if (!page->OnKillActive())
        return false;
    return Activate(target, -1);
}

bool CPropertySheetEx::Finish()
{
    CPropertyPageEx* page = GetActivePage();
    if (page && !page->OnWizardFinish())
        return false;
    EndDialog(ID_WIZFINISH);
    return true;
}

bool CPropertySheetEx::Cancel()
{
    CPropertyPageEx* page = GetActivePage();
    if (page) {
        if (!page->OnQueryCancel())
            return false;
        page->OnCancel();
    }
    OnCancelled(page);
    EndDialog(IDCANCEL);
    return true;
}

void CPropertySheetEx::WinHelp(uint32_t data, unsigned command)
{
    (void)command;
    UiBackend().ShowHelp(static_cast<int>(data));
}

bool CPropertySheetEx::OnInitDialog()
{
    if (!m_pages.empty())
        Activate(std::min<int>(static_cast<int>(m_nStartPage), GetPageCount() - 1), +1);
    return true;
}

int CPropertySheetEx::DoModal()
{
    return UiBackend().RunModal(*this);
}

bool CPropertySheetEx::IsSheetButton(int id)
{
    return id == IDHELP || id == ID_WIZBACK || id == ID_WIZNEXT || id == ID_WIZFINISH || id == IDCANCEL;
}

bool CPropertySheetEx::UserClicked(int id)
{
    if (IsSheetButton(id))
        return CUiWindow::UserClicked(id);
    CPropertyPageEx* page = GetActivePage();
    return page ? page->UserClicked(id) : false;
}

void CPropertySheetEx::DispatchCommand(int id)
{
    switch (id) {
    case IDHELP:
        PressButton(PSBTN_HELP);
        break;
    case ID_WIZBACK:
        PressButton(PSBTN_BACK);
        break;
    case ID_WIZNEXT:
        PressButton(PSBTN_NEXT);
        break;
    case ID_WIZFINISH:
        PressButton(PSBTN_FINISH);
        break;
    case IDCANCEL:
        PressButton(PSBTN_CANCEL);
        break;
    default:
        OnCommand(id);
        break;
    }
}

void CPropertySheetEx::OnCloseRequest()
{
    Cancel();
}

void CPropertySheetEx::MarkDestroyed()
{
    for (CPropertyPageEx* page : m_pages)
        if (page->IsCreated())
            page->MarkDestroyed();
    m_nActive = -1;
    CUiWindow::MarkDestroyed();
}
