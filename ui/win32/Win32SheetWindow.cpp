#include "ui/win32/Win32SheetWindow.h"

#include <algorithm>

#include "ui/PropertySheetEx.h"
#include "ui/WaitLine.h"
#include "ui/win32/Win32Backend.h"
#include "ui/win32/Win32Bitmap.h"
#include "ui/win32/Win32ControlsView.h"
#include "ui/win32/Win32Template.h"

#include "platform/WinApi.h"
#include <commctrl.h>
#include <prsht.h>
// The system's header numbers the Help button 6 (after OK and Apply, which
// a wizard has not); the page model's own number is the one to press.
#undef PSBTN_HELP

namespace {

constexpr int kHeaderLineId = 0x3027;  // the system's line under the header band

// The height in pixels of the sheet's tallest page, measured on a hidden
// dialog with the pages' font.
int PagePixelHeight(const CPropertySheetEx& sheet)
{
    CDialogTemplate probe;
    int cy = 0;
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        cy = std::max(cy, sheet.GetPage(i)->Template().cy);
    probe.cx = 10;
    probe.cy = cy;
    std::vector<uint32_t> bytes = BuildWin32Template(probe, EWin32TemplateUse::Dialog, false);
    HWND hidden = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                             nullptr, nullptr, 0);
    RECT r = {0, 0, 10, cy};
    if (hidden) {
        MapDialogRect(hidden, &r);
        DestroyWindow(hidden);
    }
    return r.bottom;
}

INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* view = reinterpret_cast<CWin32ControlsView*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        view = reinterpret_cast<CWin32ControlsView*>(psp->lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(view));
        view->Attach(hwnd);
        return TRUE;
    }
    case WM_COMMAND:
        if (view && lParam)
            view->OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (HBRUSH brush = view ? view->ControlColour(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam))
                                : nullptr)
            return reinterpret_cast<INT_PTR>(brush);
        return FALSE;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        LONG_PTR result = 0;
        switch (hdr->code) {
        case PSN_WIZBACK:
        case PSN_WIZNEXT:
            result = -1;  // the model moves the sheet
            break;
        case PSN_WIZFINISH:
        case PSN_QUERYCANCEL:
            result = TRUE;
            break;
        default:
            return FALSE;
        }
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_DESTROY:
        if (view)
            view->Detach();
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

CWin32SheetWindow::CWin32SheetWindow(CWin32Backend& backend, CPropertySheetEx& sheet) : CWin32TopWindow(backend, sheet)
{
}

CWin32SheetWindow::~CWin32SheetWindow()
{
    if (m_hWatermark)
        DeleteObject(m_hWatermark);
    if (m_hHeader)
        DeleteObject(m_hHeader);
}

CPropertySheetEx* CWin32SheetWindow::Sheet() const { return dynamic_cast<CPropertySheetEx*>(&m_model); }

bool CWin32SheetWindow::Create(HWND owner)
{
    m_hOwner = owner;
    CPropertySheetEx* sheet = Sheet();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    int n = sheet->GetPageCount();
    std::vector<PROPSHEETPAGEW> psp(static_cast<size_t>(n));
    m_titles.resize(static_cast<size_t>(n));
    m_subtitles.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        CPropertyPageEx* page = sheet->GetPage(i);
        m_pages.push_back(std::make_unique<CWin32ControlsView>(*page));
        page->SetView(m_pages.back().get());
        m_templates.push_back(BuildWin32Template(page->Template(), EWin32TemplateUse::Page, false));
        m_titles[i] = Widen(page->HeaderTitle());
        m_subtitles[i] = Widen(page->HeaderSubTitle());
        PROPSHEETPAGEW& p = psp[i];
        p.dwSize = sizeof p;
        p.dwFlags = PSP_DLGINDIRECT | PSP_PREMATURE;
        if (page->HidesHeader())
            p.dwFlags |= PSP_HIDEHEADER;
        else
            p.dwFlags |= PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
        if (sheet->Flags() & PSH_HASHELP)
            p.dwFlags |= PSP_HASHELP;
        p.hInstance = instance;
        p.pResource = reinterpret_cast<PROPSHEETPAGE_RESOURCE>(m_templates.back().data());
        p.pfnDlgProc = PageProc;
        p.lParam = reinterpret_cast<LPARAM>(m_pages.back().get());
        p.pszHeaderTitle = m_titles[i].c_str();
        p.pszHeaderSubTitle = m_subtitles[i].c_str();
    }
    // The sheet's own font may be larger than the pages': twice the page
    // height is ample, and the system clips the picture at the button line.
    if (!sheet->WatermarkBitmap().empty())
        m_hWatermark = LengthenedBitmap(LoadWin32Bitmap(sheet->WatermarkBitmap(), 164, 314, nullptr, std::string(), false),
                                        PagePixelHeight(*sheet) * 2);
    if (!sheet->HeaderBitmap().empty())
        m_hHeader = LoadWin32Bitmap(sheet->HeaderBitmap(), 49, 49);
    std::wstring caption = Widen(sheet->Template().caption);
    PROPSHEETHEADERW psh = {};
    psh.dwSize = sizeof psh;
    psh.dwFlags = PSH_WIZARD97 | PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOCONTEXTHELP;
    if (sheet->Flags() & PSH_HASHELP)
        psh.dwFlags |= PSH_HASHELP;
    if (m_hWatermark)
        psh.dwFlags |= PSH_WATERMARK | PSH_USEHBMWATERMARK;
    if (m_hHeader)
        psh.dwFlags |= PSH_HEADER | PSH_USEHBMHEADER;
    psh.hwndParent = owner;
    psh.hInstance = instance;
    psh.pszCaption = caption.c_str();
    psh.nPages = static_cast<UINT>(n);
    psh.nStartPage = 0;
    psh.ppsp = psp.data();
    psh.hbmWatermark = m_hWatermark;
    psh.hbmHeader = m_hHeader;
    HWND hwnd = reinterpret_cast<HWND>(PropertySheetW(&psh));
    if (!hwnd || hwnd == reinterpret_cast<HWND>(-1)) {
        for (int i = 0; i < n; ++i)
            sheet->GetPage(i)->SetView(nullptr);
        return false;
    }
    m_hWnd = hwnd;
    ShowWindow(hwnd, SW_HIDE);  // shown once the first page is in
    SetWindowSubclass(hwnd, SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
    sheet->SetView(this);
    for (int id : {IDHELP, ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL})
        ApplySheetButton(id);
    WindowTextChanged();
    return true;
}

void CWin32SheetWindow::DetachModel()
{
    if (CPropertySheetEx* sheet = Sheet()) {
        sheet->SetView(nullptr);
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (sheet->GetPage(i)->View() && i < static_cast<int>(m_pages.size()) &&
                sheet->GetPage(i)->View() == m_pages[i].get())
                sheet->GetPage(i)->SetView(nullptr);
    }
}

// --- the sheet's view --------------------------------------------------------

void CWin32SheetWindow::ControlChanged(CControl& control, unsigned what)
{
    (void)what;
    ApplySheetButton(control.GetDlgCtrlID());
    FocusIntoPage();  // the button with the keyboard may have gone
}

void CWin32SheetWindow::WindowTextChanged()
{
    if (CPropertySheetEx* sheet = Sheet(); sheet && m_hWnd)
        SetWindowTextW(m_hWnd, Widen(sheet->DisplayedCaption()).c_str());
}

void CWin32SheetWindow::ShowStateChanged(int cmdShow)
{
    if (m_hWnd)
        ShowWindow(m_hWnd, cmdShow);
}

// A page the model removes leaves the native sheet too, so that the two
// keep the same page at each index.
void CWin32SheetWindow::PageRemoved(CPropertyPageEx& page)
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (&m_pages[i]->Model() != &page)
            continue;
        if (m_hWnd)
            SendMessageW(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(i), 0);
        if (page.View() == m_pages[i].get())
            page.SetView(nullptr);
        // The templates and titles stay: the system may still point at them.
        m_pages.erase(m_pages.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

// A box the page raises while it is being activated stands over that
// page, drawn, not over the page being left.
void CWin32SheetWindow::PageActivating(CPropertyPageEx* page)
{
    CPropertyPageEx* drawn = m_bPendingDrawn ? m_pPending : nullptr;
    m_pPending = page;
    m_bPendingDrawn = false;
    if (!page && drawn && Sheet())  // refused: the active page comes back
        ActivePageChanged(Sheet()->GetActivePage());
}

void CWin32SheetWindow::ShowPendingPage()
{
    CPropertySheetEx* sheet = Sheet();
    if (!sheet || !m_hWnd || !m_pPending || m_bPendingDrawn)
        return;
    CPropertyPageEx* page = m_pPending;
    ActivePageChanged(page);
    m_pPending = page;
    m_bPendingDrawn = true;
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CWin32SheetWindow::ActivePageChanged(CPropertyPageEx* page)
{
    m_pPending = nullptr;
    m_bPendingDrawn = false;
    CPropertySheetEx* sheet = Sheet();
    if (!sheet || !m_hWnd || !page)
        return;
    int index = sheet->GetPageIndex(page);
    UpdateHeader(index);
    SendMessageW(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    // The native sheet sets its buttons as it moves: ours win.
    for (int id : {IDHELP, ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL})
        ApplySheetButton(id);
    FocusIntoPage();
    RepaintHeader();
}

// The keyboard must always rest on something the user sees and can use:
// left on the page just hidden, on a button now hidden or disabled (the
// system then leaves it nowhere, where Enter, Tab and Esc do nothing),
// it moves to the new page's first stop, else to the default button,
// else to the first usable button of the row.
void CWin32SheetWindow::FocusIntoPage()
{
    HWND focus = GetFocus();
    if (focus) {
        if (focus != m_hWnd && !IsChild(m_hWnd, focus))
            return;  // not ours to move (a box or another window has it)
        if (focus != m_hWnd && IsWindowVisible(focus) && IsWindowEnabled(focus))
            return;
    } else if (GetActiveWindow() != m_hWnd) {
        return;  // the sheet is not the active window: nothing to keep
    }
    CWin32ControlsView* view = ActivePageView();
    HWND page = view ? view->Window() : nullptr;
    HWND next = page ? GetNextDlgTabItem(page, nullptr, FALSE) : nullptr;
    auto usable = [](HWND h) { return h && IsWindowVisible(h) && IsWindowEnabled(h); };
    if (!usable(next) || !IsChild(page, next))
        next = GetDlgItem(m_hWnd, DefaultButton());
    for (int id : {ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, ID_WIZBACK, IDHELP})
        if (!usable(next))
            next = GetDlgItem(m_hWnd, id);
    if (usable(next))
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    else if (page)
        SetFocus(page);  // keys still reach the sheet's dialog manager
}

void CWin32SheetWindow::HeaderMarkChanged()
{
    if (CPropertySheetEx* sheet = Sheet())
        UpdateHeader(sheet->GetActiveIndex());
    RepaintHeader();
}

CWin32ControlsView* CWin32SheetWindow::ActivePageView() const
{
    CPropertySheetEx* sheet = Sheet();
    int index = sheet ? sheet->GetActiveIndex() : -1;
    return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[index].get() : nullptr;
}

void CWin32SheetWindow::UpdateHeader(int index)
{
    CPropertySheetEx* sheet = Sheet();
    CPropertyPageEx* page = sheet ? sheet->GetPage(index) : nullptr;
    if (!page || page->HidesHeader())
        return;
    std::string subtitle = page->HeaderSubTitle();
    if (!sheet->HeaderMark().empty())
        subtitle += (subtitle.empty() ? "" : "   ") + sheet->HeaderMark();
    SendMessageW(m_hWnd, PSM_SETHEADERTITLEW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(Widen(page->HeaderTitle()).c_str()));
    SendMessageW(m_hWnd, PSM_SETHEADERSUBTITLEW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(Widen(subtitle).c_str()));
}

void CWin32SheetWindow::ApplySheetButton(int id)
{
    if (!m_hWnd)
        return;
    HWND button = GetDlgItem(m_hWnd, id);
    const CControl* c = m_model.GetDlgItem(id);
    if (!button || !c)
        return;
    SetWindowTextW(button, Widen(c->GetWindowText()).c_str());
    EnableWindow(button, c->IsWindowEnabled());
    ShowWindow(button, c->IsWindowVisible() ? SW_SHOWNA : SW_HIDE);
    if (c->IsDefault()) {
        SendMessageW(m_hWnd, DM_SETDEFID, static_cast<WPARAM>(id), 0);
        SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    } else {
        SendMessageW(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
}

// The button Enter presses: the model's default one, as it shows.
int CWin32SheetWindow::DefaultButton() const
{
    for (const auto& c : m_model.Controls())
        if (c->IsButton() && c->IsDefault() && c->IsWindowVisible())
            return c->GetDlgCtrlID();
    return 0;
}

// --- the header band ---------------------------------------------------------

bool CWin32SheetWindow::HeaderLine(RECT& line) const
{
    HWND h = m_hWnd ? GetDlgItem(m_hWnd, kHeaderLineId) : nullptr;
    if (!h)
        return false;
    GetWindowRect(h, &line);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&line), 2);
    return true;
}

CWin32ControlsView* CWin32SheetWindow::HeaderPageView() const
{
    CPropertySheetEx* sheet = Sheet();
    CPropertyPageEx* page = sheet ? sheet->GetActivePage() : nullptr;
    CWin32ControlsView* view = ActivePageView();
    return page && !page->HidesHeader() && view && view->Window() ? view : nullptr;
}

// The close box, the system menu's Close and a WM_CLOSE alike: during a
// keep-alive wait the close is noticed and asked once the wait ends.
void CWin32SheetWindow::RequestClose()
{
    if (m_backend.IsWaiting())
        m_backend.NoteCloseDuringWait(*Sheet());
    else
        Sheet()->OnCloseRequest();
}

// The header band of interior pages: drawn here, over the system's, so
// the title, subtitle and mark follow the page model as they change.
void CWin32SheetWindow::PaintHeader(HDC dc)
{
    CWin32ControlsView* view = HeaderPageView();
    RECT lr = {};
    if (!view || !HeaderLine(lr))
        return;
    CPropertySheetEx* sheet = Sheet();
    CPropertyPageEx* page = sheet->GetActivePage();
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    RECT band = {0, 0, client.right, lr.top};
    FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (m_hHeader) {
        BITMAP bm = {};
        GetObjectW(m_hHeader, sizeof bm, &bm);
        HDC src = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(src, m_hHeader);
        int h = std::min<int>(bm.bmHeight, band.bottom);
        int x = band.right - bm.bmWidth;
        // The picture at the right; its left edge widened over the rest.
        if (x > 0)
            StretchBlt(dc, 0, 0, x, h, src, 0, 0, 1, h, SRCCOPY);
        BitBlt(dc, x, 0, bm.bmWidth, h, src, 0, 0, SRCCOPY);
        SelectObject(src, old);
        DeleteDC(src);
    }
    RECT du = {15, 8, 25, 19};
    MapDialogRect(view->Window(), &du);
    RECT unit = {4, 8, 44, 0};
    MapDialogRect(view->Window(), &unit);
    HFONT base = reinterpret_cast<HFONT>(SendMessageW(view->Window(), WM_GETFONT, 0, 0));
    LOGFONTW lf = {};
    GetObjectW(base ? static_cast<HGDIOBJ>(base) : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&lf);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    HGDIOBJ oldFont = SelectObject(dc, bold);
    std::wstring title = Widen(page->HeaderTitle());
    RECT tr = {du.left, du.top, band.right - du.left, du.top + unit.top * 10 / 8};
    DrawTextW(dc, title.c_str(), -1, &tr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    if (!sheet->HeaderMark().empty()) {
        std::wstring mark = Widen(sheet->HeaderMark());
        SIZE size = {};
        GetTextExtentPoint32W(dc, mark.c_str(), static_cast<int>(mark.size()), &size);
        int right = band.right - unit.right;
        RECT badge = {right - size.cx - 12, du.top - 2, right, du.top + size.cy + 2};
        HBRUSH orange = CreateSolidBrush(RGB(0xC8, 0x50, 0x1E));
        FillRect(dc, &badge, orange);
        DeleteObject(orange);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, mark.c_str(), -1, &badge, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SetTextColor(dc, RGB(0, 0, 0));
    }
    SelectObject(dc, base ? static_cast<HGDIOBJ>(base) : GetStockObject(DEFAULT_GUI_FONT));
    std::wstring subtitle = Widen(page->HeaderSubTitle());
    RECT sr = {du.right, du.bottom, band.right - du.left, du.bottom + unit.top * 10 / 8};
    DrawTextW(dc, subtitle.c_str(), -1, &sr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    DeleteObject(bold);
}

void CWin32SheetWindow::RepaintHeader()
{
    RECT lr = {};
    if (HeaderLine(lr)) {
        RECT band = {0, 0, 0x7FFF, lr.top};
        InvalidateRect(m_hWnd, &band, FALSE);
    }
}

// --- the keep-alive wait -----------------------------------------------------

void CWin32SheetWindow::BeginWait(uint32_t ms)
{
    m_bCancelNoticed = false;
    m_nShownSecs = ~0u;
    CWin32ControlsView* view = HeaderPageView();
    RECT lr = {};
    if (!view || !HeaderLine(lr))
        return;
    if (!m_hWaitLine) {
        m_hWaitLine = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, m_hWnd,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kWaitLineId)),
                                      GetModuleHandleW(nullptr), nullptr);
        SendMessageW(m_hWaitLine, WM_SETFONT, SendMessageW(view->Window(), WM_GETFONT, 0, 0), FALSE);
    }
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    RECT du = {25, 20, 60, 10};  // left, top; right margin (the header's symbol), height
    MapDialogRect(view->Window(), &du);
    int top = std::min<int>(du.top, lr.top - du.bottom - 1);
    MoveWindow(m_hWaitLine, du.left, top, std::max<int>(client.right - du.left - du.right, 40), du.bottom, FALSE);
    UpdateWait(ms);
    ShowWindow(m_hWaitLine, SW_SHOWNA);
    UpdateWindow(m_hWaitLine);
}

void CWin32SheetWindow::UpdateWait(uint32_t leftMs)
{
    m_dwLastLeft = leftMs;
    const unsigned secs = WaitLineSeconds(leftMs);
    if (!m_hWaitLine || secs == m_nShownSecs)
        return;
    m_nShownSecs = secs;
    SetWindowTextW(m_hWaitLine, Widen(WaitLineText(leftMs, m_bCancelNoticed)).c_str());
}

void CWin32SheetWindow::NoteCancelDuringWait()
{
    if (m_bCancelNoticed)
        return;
    m_bCancelNoticed = true;
    if (HWND cancel = GetDlgItem(m_hWnd, IDCANCEL))
        SendMessageW(cancel, BM_SETSTATE, TRUE, 0);
    m_nShownSecs = ~0u;
    UpdateWait(m_dwLastLeft);
}

void CWin32SheetWindow::EndWait()
{
    if (m_hWaitLine)
        ShowWindow(m_hWaitLine, SW_HIDE);
    if (HWND cancel = GetDlgItem(m_hWnd, IDCANCEL))
        SendMessageW(cancel, BM_SETSTATE, FALSE, 0);
    m_bCancelNoticed = false;
    RepaintHeader();
}

// --- messages ------------------------------------------------------------------

// Sheet-wide messages: the button row, the close box, help, the cursor.
// The model decides; the native sheet never moves or closes by itself.
intptr_t __stdcall CWin32SheetWindow::SubclassProc(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam,
                                                   uintptr_t, uintptr_t data)
{
    auto* top = reinterpret_cast<CWin32SheetWindow*>(data);
    CPropertySheetEx* sheet = top->Sheet();
    switch (msg) {
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (HIWORD(wParam) != BN_CLICKED)
            break;
        if (id == IDOK)
            id = top->DefaultButton();
        if (!CPropertySheetEx::IsSheetButton(id))
            return 0;
        if (top->m_backend.IsWaiting()) {
            if (id == IDCANCEL)
                top->m_backend.NoteCloseDuringWait(*sheet);
            return 0;
        }
        sheet->UserClicked(id);
        return 0;
    }
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            top->RequestClose();
            return 0;
        }
        if (wParam < 0xF000) {
            sheet->OnSysCommand(static_cast<unsigned>(wParam));
            return 0;
        }
        break;
    case WM_CLOSE:
        top->RequestClose();
        return 0;
    case WM_HELP:
        if (!top->m_backend.IsWaiting())
            sheet->PressButton(PSBTN_HELP);
        return TRUE;
    case WM_SETCURSOR:
        if (top->m_backend.SetWaitCursorIfBusy())
            return TRUE;
        break;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == top->m_hWaitLine) {  // on the white header band
            SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        break;
    case WM_ACTIVATE: {
        // The dialog manager gives the keyboard back to the control that
        // last had it, which may sit on a page left while the sheet was
        // inactive.
        LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
        if (LOWORD(wParam) != WA_INACTIVE)
            top->FocusIntoPage();
        return r;
    }
    case WM_PAINT: {
        LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
        HDC dc = GetDC(hwnd);
        top->PaintHeader(dc);
        ReleaseDC(hwnd, dc);
        return r;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, SubclassProc, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}
