/*
 * Runs the sheets and dialogs of the UI models as native Win32 windows, along with their message
 * boxes, timers, waits and help. RunModal creates the window, pumps messages until the model has
 * ended, then closes it. Native clicks and close requests go to the model, which decides; its
 * changes come back through the view calls of CTop. A hidden message-only window takes timer ticks
 * and wake-ups for posted work, so they arrive whichever loop is pumping. m_tops owns the state of
 * each open window; Close and WindowDestroyed take the entry out before they destroy the native
 * window.
 */
#include "platform/ui/win32/Win32Backend.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheetEx.h"
#include "platform/ui/win32/Win32Bitmap.h"
#include "platform/ui/win32/Win32ControlsView.h"
#include "platform/ui/win32/Win32HelpWindow.h"
#include "platform/ui/win32/Win32Template.h"

#include "platform/WinApi.h"
#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>
// The system's header numbers the Help button 6 (after OK and Apply, which
// a wizard has not); the page model's own number is the one to press.
#undef PSBTN_HELP

namespace {

constexpr UINT kDrainPosted = WM_APP + 1;
constexpr wchar_t kPumpClass[] = L"VorlaneUiPump";

// PumpProc gets no pointer to its backend and finds it here. The constructor sets it and the
// destructor clears it, so the code counts on one backend at a time.
CWin32Backend* g_backend = nullptr;

// Turns a span on the program's clock into real milliseconds for system timers and waits, held
// between USER_TIMER_MINIMUM (10) and 0x7FFFFFFF, the longest period a system timer takes. A real
// span of 5 ms comes out as 10.
UINT RealMs(uint32_t ms)
{
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock().RealDuration(ms)).count();
    return static_cast<UINT>(std::clamp<long long>(real, USER_TIMER_MINIMUM, 0x7FFFFFFF));
}

// Tells keyboard and mouse messages, inside the client area and on the frame, from the rest;
// WaitKeepingEventLoop drops them while it waits.
bool IsInput(UINT msg)
{
    return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
           (msg >= WM_NCMOUSEMOVE && msg <= WM_NCXBUTTONDBLCLK);
}

// Letters, digits and F1 to F24 (0x87) are passed on by their virtual-key code. Other keys give 0,
// which PreTranslate takes as nothing to offer the model.
int SysKeyCode(WPARAM vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || (vk >= VK_F1 && vk <= 0x87))
        return static_cast<int>(vk);
    return 0;
}

}  // namespace

// One sheet or dialog on the screen.
struct CWin32Backend::CTop : public CUiWindowView {
    CWin32Backend& backend;
    CUiWindow& model;
    HWND hwnd = nullptr;
    HWND owner = nullptr;  // disabled while this window runs
    // Put back on closing, so an owner that was already disabled stays disabled.
    bool ownerWasEnabled = false;
    // Dialogs: the controls. Sheets: one view per page and the templates.
    std::unique_ptr<CWin32ControlsView> dialog;
    // Index for index with the model's pages and the native ones; ActivePageView relies on it.
    std::vector<std::unique_ptr<CWin32ControlsView>> pages;
    // The page structures point into this memory, so it is kept as long as the window. The
    // uint32_t elements give the DWORD alignment a dialog template must have.
    std::vector<std::vector<uint32_t>> templates;
    std::vector<std::wstring> titles, subtitles;
    // Owned here and not by the native sheet, which gets bare handles through the PSH_USEHBM
    // flags.
    HBITMAP watermark = nullptr, header = nullptr;
    HICON icon = nullptr;
    bool navigating = false;

    CTop(CWin32Backend& b, CUiWindow& m) : backend(b), model(m) {}
    // Runs once the native window is destroyed, or was never made, so the sheet no longer draws
    // with these handles.
    ~CTop() override
    {
        if (watermark)
            DeleteObject(watermark);
        if (header)
            DeleteObject(header);
        if (icon)
            DestroyIcon(icon);
    }

    // Null for a plain dialog, which is how the methods here tell the two kinds apart.
    CPropertySheetEx* Sheet() const { return dynamic_cast<CPropertySheetEx*>(&model); }

    // --- the sheet's view ----------------------------------------------------
    void ControlChanged(CControl& control, unsigned what) override
    {
        (void)what;
        // What changed does not matter: the button's text, state and default mark are all read
        // from the model again.
        ApplySheetButton(control.GetDlgCtrlID());
        FocusIntoPage();  // the button with the keyboard may have gone
    }
    void WindowTextChanged() override
    {
        // hwnd is null until the sheet has been created; Create calls this once more when it is
        // set.
        if (CPropertySheetEx* sheet = Sheet(); sheet && hwnd)
            SetWindowTextW(hwnd, Widen(sheet->DisplayedCaption()).c_str());
    }
    void ShowStateChanged(int cmdShow) override
    {
        if (hwnd)
            ShowWindow(hwnd, cmdShow);
    }
    // A page the model removes leaves the native sheet too, so that the two
    // keep the same page at each index.
    void PageRemoved(CPropertyPageEx& page) override
    {
        for (size_t i = 0; i < pages.size(); ++i) {
            if (&pages[i]->Model() != &page)
                continue;
            // Sent before the erase below, while the index still matches. Destroying the page's
            // window also makes PageProc call Detach on the view, which has to be alive for it.
            if (hwnd)
                SendMessageW(hwnd, PSM_REMOVEPAGE, static_cast<WPARAM>(i), 0);
            // Cleared before the erase destroys the view this points at.
            if (page.View() == pages[i].get())
                page.SetView(nullptr);
            // The templates and titles stay: the system may still point at them.
            pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }

    // A box the page raises while it is being activated stands over that
    // page, drawn, not over the page being left.
    void PageActivating(CPropertyPageEx* page) override
    {
        // Read before the reset below. On a refusal only a page that ShowPendingPage has put on
        // the screen needs undoing; one not yet drawn has left the old page showing.
        CPropertyPageEx* drawn = pendingDrawn ? pending : nullptr;
        pending = page;
        pendingDrawn = false;
        if (!page && drawn && Sheet())  // refused: the active page comes back
            ActivePageChanged(Sheet()->GetActivePage());
    }
    // MessageBox calls this before it opens a box. Several boxes raised during one activation draw
    // the page once, as pendingDrawn stops the later calls.
    void ShowPendingPage()
    {
        CPropertySheetEx* sheet = Sheet();
        if (!sheet || !hwnd || !pending || pendingDrawn)
            return;
        // ActivePageChanged clears both pending fields, so the page is kept aside and put back: a
        // later refusal still has to find it.
        CPropertyPageEx* page = pending;
        ActivePageChanged(page);
        pending = page;
        pendingDrawn = true;
        // Painted here and now, before the box opens, not when paint messages are next read.
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    CPropertyPageEx* pending = nullptr;
    bool pendingDrawn = false;

    void ActivePageChanged(CPropertyPageEx* page) override
    {
        pending = nullptr;
        pendingDrawn = false;
        CPropertySheetEx* sheet = Sheet();
        if (!sheet || !hwnd || !page)
            return;
        int index = sheet->GetPageIndex(page);
        UpdateHeader(index);
        navigating = true;
        SendMessageW(hwnd, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
        navigating = false;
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
    void FocusIntoPage()
    {
        HWND focus = GetFocus();
        if (focus) {
            if (focus != hwnd && !IsChild(hwnd, focus))
                return;  // not ours to move (a box or another window has it)
            if (focus != hwnd && IsWindowVisible(focus) && IsWindowEnabled(focus))
                return;
        } else if (GetActiveWindow() != hwnd) {
            return;  // the sheet is not the active window: nothing to keep
        }
        CWin32ControlsView* view = ActivePageView();
        HWND page = view ? view->Window() : nullptr;
        // With no control given, this asks for the page's first tab stop. The result is used only
        // when it is a usable child of the page, which a page of plain text may not have.
        HWND next = page ? GetNextDlgTabItem(page, nullptr, FALSE) : nullptr;
        auto usable = [](HWND h) { return h && IsWindowVisible(h) && IsWindowEnabled(h); };
        if (!usable(next) || !IsChild(page, next))
            next = GetDlgItem(hwnd, DefaultButton());
        // An id is tried only while nothing usable has been found, so a usable default button is
        // kept. With Next disabled, Finish hidden and Cancel usable, the keyboard lands on Cancel.
        for (int id : {ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, ID_WIZBACK, IDHELP})
            if (!usable(next))
                next = GetDlgItem(hwnd, id);
        // WM_NEXTDLGCTL, unlike a bare SetFocus, lets the dialog manager move the default button's
        // border along with the focus.
        if (usable(next))
            SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
        else if (page)
            SetFocus(page);  // keys still reach the sheet's dialog manager
    }
    void HeaderMarkChanged() override
    {
        if (CPropertySheetEx* sheet = Sheet())
            UpdateHeader(sheet->GetActiveIndex());
        RepaintHeader();
    }

    // Gives the native sheet its texts, with the mark joined to the subtitle: "Choose a folder"
    // and "TEST" become "Choose a folder   TEST", and an empty subtitle leaves just the mark.
    // PaintHeader draws the mark as a badge of its own instead.
    void UpdateHeader(int index)
    {
        CPropertySheetEx* sheet = Sheet();
        CPropertyPageEx* page = sheet ? sheet->GetPage(index) : nullptr;
        if (!page || page->HidesHeader())
            return;
        std::string subtitle = page->HeaderSubTitle();
        if (!sheet->HeaderMark().empty())
            subtitle += (subtitle.empty() ? "" : "   ") + sheet->HeaderMark();
        // The wide strings are temporaries that last to the end of the statement. That is enough,
        // since SendMessageW returns only after the sheet has handled the message.
        SendMessageW(hwnd, PSM_SETHEADERTITLEW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(Widen(page->HeaderTitle()).c_str()));
        SendMessageW(hwnd, PSM_SETHEADERSUBTITLEW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(Widen(subtitle).c_str()));
    }

    // Copies one button's text and state from the model to the native button of the same id. An id
    // missing on either side is skipped, so callers can run through all five.
    void ApplySheetButton(int id)
    {
        if (!hwnd)
            return;
        HWND button = GetDlgItem(hwnd, id);
        const CControl* c = model.GetDlgItem(id);
        if (!button || !c)
            return;
        SetWindowTextW(button, Widen(c->GetWindowText()).c_str());
        EnableWindow(button, c->IsWindowEnabled());
        // SW_SHOWNA shows the button without activating it.
        ShowWindow(button, c->IsWindowVisible() ? SW_SHOWNA : SW_HIDE);
        if (c->IsDefault()) {
            // DM_SETDEFID tells the dialog manager which button Enter presses, while BM_SETSTYLE
            // draws its heavier border; the two have to agree.
            SendMessageW(hwnd, DM_SETDEFID, static_cast<WPARAM>(id), 0);
            SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        } else {
            SendMessageW(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        }
    }

    // The button Enter presses: the model's default one, as it shows.
    int DefaultButton() const
    {
        // Asks the model, not the native sheet, which sets buttons of its own as it moves. The
        // result is 0 when no visible button is the default.
        for (const auto& c : model.Controls())
            if (c->IsButton() && c->IsDefault() && c->IsWindowVisible())
                return c->GetDlgCtrlID();
        return 0;
    }

    // The header band of interior pages: drawn here, over the system's, so
    // the title, subtitle and mark follow the page model as they change.
    void PaintHeader(HDC dc)
    {
        CPropertySheetEx* sheet = Sheet();
        CPropertyPageEx* page = sheet ? sheet->GetActivePage() : nullptr;
        CWin32ControlsView* view = ActivePageView();
        // The top of this line gives the height of the band. Without the line, a header or a page
        // window, the system's own drawing is left as it is.
        HWND line = GetDlgItem(hwnd, 0x3027);  // the line under the header band
        if (!page || page->HidesHeader() || !view || !view->Window() || !line)
            return;
        RECT lr = {};
        GetWindowRect(line, &lr);
        // Screen to client coordinates; the rectangle counts as two points.
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&lr), 2);
        RECT client = {};
        GetClientRect(hwnd, &client);
        RECT band = {0, 0, client.right, lr.top};
        FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (header) {
            BITMAP bm = {};
            GetObjectW(header, sizeof bm, &bm);
            HDC src = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(src, header);
            int h = std::min<int>(bm.bmHeight, band.bottom);
            // With a band 500 px wide and a picture 49 px wide, x is 451: the picture's first
            // column is stretched over 0 to 450 and the picture itself starts at 451.
            int x = band.right - bm.bmWidth;
            // The picture at the right; its left edge widened over the rest.
            if (x > 0)
                StretchBlt(dc, 0, 0, x, h, src, 0, 0, 1, h, SRCCOPY);
            BitBlt(dc, x, 0, bm.bmWidth, h, src, 0, 0, SRCCOPY);
            // A bitmap can be in one DC at a time, so it is taken out again for the next paint.
            SelectObject(src, old);
            DeleteDC(src);
        }
        // Four separate positions in dialog units, not a box: the title starts at 15 across and 8
        // down, the subtitle at 25 across and 19 down. MapDialogRect turns them into pixels by the
        // page's font.
        RECT du = {15, 8, 25, 19};
        MapDialogRect(view->Window(), &du);
        // Only two fields are used: top becomes the height of 8 units, from which the text rows
        // are sized, and right the 44 units kept free to the right of the mark.
        RECT unit = {4, 8, 44, 0};
        MapDialogRect(view->Window(), &unit);
        HFONT base = reinterpret_cast<HFONT>(SendMessageW(view->Window(), WM_GETFONT, 0, 0));
        LOGFONTW lf = {};
        GetObjectW(base ? static_cast<HGDIOBJ>(base) : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        // The title takes the page's own font made bold. The copy is deleted below, once another
        // font has replaced it in the DC.
        lf.lfWeight = FW_BOLD;
        HFONT bold = CreateFontIndirectW(&lf);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        HGDIOBJ oldFont = SelectObject(dc, bold);
        std::wstring title = Widen(page->HeaderTitle());
        // The row is ten units high, a little more than the text: where 8 units make 16 px, it
        // gets 20.
        RECT tr = {du.left, du.top, band.right - du.left, du.top + unit.top * 10 / 8};
        DrawTextW(dc, title.c_str(), -1, &tr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        if (!sheet->HeaderMark().empty()) {
            std::wstring mark = Widen(sheet->HeaderMark());
            SIZE size = {};
            GetTextExtentPoint32W(dc, mark.c_str(), static_cast<int>(mark.size()), &size);
            int right = band.right - unit.right;
            // Fitted to the mark's measured width, with 6 px to spare at each side and 2 px above
            // and below. A mark 60 px wide with its right edge at 400 fills 328 to 400.
            RECT badge = {right - size.cx - 12, du.top - 2, right, du.top + size.cy + 2};
            HBRUSH orange = CreateSolidBrush(RGB(0xC8, 0x50, 0x1E));
            FillRect(dc, &badge, orange);
            DeleteObject(orange);
            SetTextColor(dc, RGB(255, 255, 255));
            DrawTextW(dc, mark.c_str(), -1, &badge, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SetTextColor(dc, RGB(0, 0, 0));
        }
        // Back to the regular font for the subtitle.
        SelectObject(dc, base ? static_cast<HGDIOBJ>(base) : GetStockObject(DEFAULT_GUI_FONT));
        std::wstring subtitle = Widen(page->HeaderSubTitle());
        RECT sr = {du.right, du.bottom, band.right - du.left, du.bottom + unit.top * 10 / 8};
        DrawTextW(dc, subtitle.c_str(), -1, &sr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        DeleteObject(bold);
    }

    void RepaintHeader()
    {
        if (HWND line = hwnd ? GetDlgItem(hwnd, 0x3027) : nullptr) {
            RECT lr = {};
            GetWindowRect(line, &lr);
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&lr), 2);
            // The width only has to exceed the sheet's, as the system clips it to the client area.
            RECT band = {0, 0, 0x7FFF, lr.top};
            // The background is not erased first, because PaintHeader fills the whole band itself
            // and erasing would only add flicker.
            InvalidateRect(hwnd, &band, FALSE);
        }
    }

    // A keep-alive wait on an interior page counts down in the header band
    // ("Waiting: N s left"); a Cancel noticed meanwhile keeps the button
    // down and says so until the wait ends and the question is asked.
    void BeginWait(uint32_t ms)
    {
        waitMs = std::max<uint32_t>(ms, 1);
        cancelNoticed = false;
        // No count of seconds can equal this, so the first UpdateWait writes its text.
        shownSecs = ~0u;
        CPropertySheetEx* sheet = Sheet();
        CPropertyPageEx* page = sheet ? sheet->GetActivePage() : nullptr;
        CWin32ControlsView* view = ActivePageView();
        HWND line = GetDlgItem(hwnd, 0x3027);
        if (!page || page->HidesHeader() || !view || !view->Window() || !line)
            return;
        // Made at the first wait, then just hidden and shown again. As a child window it is
        // destroyed along with the sheet.
        if (!waitLine) {
            waitLine = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kWaitLineId)),
                                       GetModuleHandleW(nullptr), nullptr);
            SendMessageW(waitLine, WM_SETFONT, SendMessageW(view->Window(), WM_GETFONT, 0, 0), FALSE);
        }
        RECT lr = {};
        GetWindowRect(line, &lr);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&lr), 2);
        RECT client = {};
        GetClientRect(hwnd, &client);
        RECT du = {25, 20, 60, 10};  // left, top; right margin (the header's symbol), height
        MapDialogRect(view->Window(), &du);
        // Moved up where needed so that the text ends above the band's line: with the line at 58,
        // a height of 16 and a wanted top of 44, it starts at 41.
        int top = std::min<int>(du.top, lr.top - du.bottom - 1);
        MoveWindow(waitLine, du.left, top, std::max<int>(client.right - du.left - du.right, 40), du.bottom, FALSE);
        UpdateWait(ms);
        ShowWindow(waitLine, SW_SHOWNA);
        // Painted before the wait begins, without waiting for a paint message.
        UpdateWindow(waitLine);
    }
    void UpdateWait(uint32_t leftMs)
    {
        // Kept so that NoteCancelDuringWait can write the text again without knowing the time.
        lastLeft = leftMs;
        // Rounded up, so 2001 ms reads 3 s, 2000 ms reads 2 s and 0 appears only at the end. The
        // wait loop calls this many times a second; the text is set only when the number changes.
        unsigned secs = (leftMs + 999) / 1000;
        if (!waitLine || secs == shownSecs)
            return;
        shownSecs = secs;
        std::wstring text = L"Waiting: " + std::to_wstring(secs) + L" s left";
        if (cancelNoticed)
            text += L"  \u2014  Cancel noticed: asked when the wait ends";
        SetWindowTextW(waitLine, text.c_str());
    }
    void NoteCancelDuringWait()
    {
        if (cancelNoticed)
            return;
        cancelNoticed = true;
        // BM_SETSTATE makes the button look pressed without clicking it; EndWait lets it up again.
        if (HWND cancel = GetDlgItem(hwnd, IDCANCEL))
            SendMessageW(cancel, BM_SETSTATE, TRUE, 0);
        // Makes UpdateWait write the longer text although the number of seconds is the same.
        shownSecs = ~0u;
        UpdateWait(lastLeft);
    }
    void EndWait()
    {
        if (waitLine)
            ShowWindow(waitLine, SW_HIDE);
        if (HWND cancel = GetDlgItem(hwnd, IDCANCEL))
            SendMessageW(cancel, BM_SETSTATE, FALSE, 0);
        cancelNoticed = false;
        // The header is drawn again where the countdown stood.
        RepaintHeader();
    }
    static constexpr int kWaitLineId = 0x3F10;
    HWND waitLine = nullptr;
    uint32_t waitMs = 0, lastLeft = 0;
    unsigned shownSecs = ~0u;
    bool cancelNoticed = false;

    CWin32ControlsView* ActivePageView() const
    {
        CPropertySheetEx* sheet = Sheet();
        int index = sheet ? sheet->GetActiveIndex() : -1;
        // Null for a dialog, or when the model's index has no view here; callers have to test for
        // it.
        return index >= 0 && index < static_cast<int>(pages.size()) ? pages[index].get() : nullptr;
    }
};

namespace {

// Places `w` centred on `on`, or on its screen's work area when `on` is
// null, kept inside that work area.
void CentreWindow(HWND w, HWND on)
{
    RECT r = {}, area = {};
    GetWindowRect(w, &r);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    // With no `on`, the monitor is that of the window itself; the nearest one serves when the
    // window lies off every screen.
    GetMonitorInfoW(MonitorFromWindow(on ? on : w, MONITOR_DEFAULTTONEAREST), &mi);
    area = mi.rcWork;
    RECT at = area;
    // A hidden or minimised owner has no useful place on the screen, so the work area stays the
    // frame to centre in.
    if (on && IsWindowVisible(on) && !IsIconic(on))
        GetWindowRect(on, &at);
    int cx = r.right - r.left, cy = r.bottom - r.top;
    // Half the spare room goes on each side: a box 400 px wide over an owner from 100 to 900
    // starts at 300.
    int x = at.left + ((at.right - at.left) - cx) / 2, y = at.top + ((at.bottom - at.top) - cy) / 2;
    // The left and top limits are applied last, so a window larger than the work area keeps its
    // upper left corner, and with it the caption, in view.
    x = std::max<int>(area.left, std::min<int>(x, area.right - cx));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - cy));
    SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A message box stands centred on its owner (the system puts it in the
// middle of the screen): the box is moved as it is activated.
HHOOK g_boxHook = nullptr;
// Set by MessageBox together with the hook, whose procedure takes no argument of ours.
HWND g_boxOwner = nullptr;

LRESULT CALLBACK CentreBoxHook(int code, WPARAM wParam, LPARAM lParam)
{
    // The hook serves once: it takes itself off at the first activation it sees, and moves that
    // window only when g_boxOwner owns it.
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        if (g_boxOwner && GetWindow(box, GW_OWNER) == g_boxOwner)
            CentreWindow(box, g_boxOwner);
        if (g_boxHook)
            UnhookWindowsHookEx(g_boxHook);
        g_boxHook = nullptr;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Adds the model's entries below the system's; an empty text makes a separator. A choice comes
// back as WM_SYSCOMMAND with the entry's id, which the window procedures hand to OnSysCommand.
void AddSystemMenu(HWND hwnd, const CUiWindow& model)
{
    if (model.SystemMenu().empty())
        return;
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (!menu)
        return;
    for (const auto& [id, text] : model.SystemMenu()) {
        if (text.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING, id, Widen(text).c_str());
    }
}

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
        // The units are those of the probe's font: with 16 px to 8 vertical units, a page 193
        // units high gives 386 px.
        MapDialogRect(hidden, &r);
        DestroyWindow(hidden);
    }
    return r.bottom;
}

// The watermark's bottom row lengthened down to `height` (the system fills
// what a short picture leaves with its corner's colour, a band across the
// page). The sheet's own font may be larger than the pages': twice the page
// height is ample, and the system clips the picture at the button line.
HBITMAP LengthenedWatermark(HBITMAP bmp, int height)
{
    // Takes over `bmp`. It comes back as it is when null, unreadable or tall enough; otherwise it
    // is deleted and a new bitmap returned, so the caller must go on with the result alone.
    BITMAP bm = {};
    if (!bmp || !GetObjectW(bmp, sizeof bm, &bm) || bm.bmHeight >= height)
        return bmp;
    HDC screen = GetDC(nullptr);
    HBITMAP tall = CreateCompatibleBitmap(screen, bm.bmWidth, height);
    HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
    HGDIOBJ oldSrc = SelectObject(src, bmp), oldDst = SelectObject(dst, tall);
    BitBlt(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
    // Lengthening 314 rows to 800 keeps rows 0 to 313 and repeats row 313 over the 486 rows
    // beneath.
    StretchBlt(dst, 0, bm.bmHeight, bm.bmWidth, height - bm.bmHeight, src, 0, bm.bmHeight - 1, bm.bmWidth, 1, SRCCOPY);
    // A bitmap still selected in a DC can be neither deleted nor drawn by the sheet, so both are
    // taken out first.
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
    ReleaseDC(nullptr, screen);
    DeleteObject(bmp);
    return tall;
}

// Sheet-wide messages: the button row, the close box, help, the cursor.
// The model decides; the native sheet never moves or closes by itself.
LRESULT CALLBACK SheetSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    // The CTop is freed only after DestroyWindow has returned, so this pointer still holds for the
    // messages sent during the destruction.
    auto* top = reinterpret_cast<CWin32Backend::CTop*>(data);
    CPropertySheetEx* sheet = top->Sheet();
    switch (msg) {
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // Clicks end in this case and do not reach the native sheet, whose own handling would move
        // or close it; other notifications go on to it.
        if (HIWORD(wParam) != BN_CLICKED)
            break;
        // Enter may arrive as IDOK, which stands here for the button the model marks as default.
        if (id == IDOK)
            id = top->DefaultButton();
        if (!CPropertySheetEx::IsSheetButton(id))
            return 0;
        // The model is still inside the handler that waits, so a click must not enter it again. A
        // Cancel is noted for the end of the wait, and other buttons are dropped.
        if (top->backend.IsWaiting()) {
            if (id == IDCANCEL)
                top->backend.NoteCloseDuringWait(*sheet);
            return 0;
        }
        sheet->UserClicked(id);
        return 0;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command for itself, so they are masked off
        // before comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            if (top->backend.IsWaiting())
                top->backend.NoteCloseDuringWait(*sheet);
            else
                sheet->OnCloseRequest();
            return 0;
        }
        // The system's own commands start at 0xF000; smaller ids are entries added by
        // AddSystemMenu.
        if (wParam < 0xF000) {
            sheet->OnSysCommand(static_cast<unsigned>(wParam));
            return 0;
        }
        break;
    case WM_CLOSE:
        sheet->OnCloseRequest();
        return 0;
    case WM_HELP:
        if (!top->backend.IsWaiting())
            sheet->PressButton(PSBTN_HELP);
        return TRUE;
    case WM_SETCURSOR:
        // TRUE ends the handling here, or the system would set the ordinary cursor over the wait
        // cursor.
        if (top->backend.SetWaitCursorIfBusy())
            return TRUE;
        break;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == top->waitLine) {  // on the white header band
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
        // The native painting has finished and its paint DC is closed by now, so the header goes
        // over it through a DC of its own.
        HDC dc = GetDC(hwnd);
        top->PaintHeader(dc);
        ReleaseDC(hwnd, dc);
        return r;
    }
    case WM_NCDESTROY:
        // This is the last message a window gets, and a subclass has to be removed before the
        // window is gone.
        RemoveWindowSubclass(hwnd, SheetSubclass, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored it; some messages come earlier, hence the tests below.
    auto* view = reinterpret_cast<CWin32ControlsView*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        // A sheet hands each page its PROPSHEETPAGE here, and that structure's own lParam carries
        // the view Create put there.
        auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        view = reinterpret_cast<CWin32ControlsView*>(psp->lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(view));
        view->Attach(hwnd);
        return TRUE;
    }
    case WM_COMMAND:
        // lParam is the control's window; commands that come from no control are ignored.
        if (view && lParam)
            view->OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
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
            // TRUE refuses, so the native sheet neither finishes nor cancels by itself.
            result = TRUE;
            break;
        default:
            return FALSE;
        }
        // A dialog procedure gives its answer to a notification through DWLP_MSGRESULT; the return
        // value says only that the message was handled.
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

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* top = reinterpret_cast<CWin32Backend::CTop*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        top = reinterpret_cast<CWin32Backend::CTop*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(top));
        // Set here already, because the controls are attached before CreateDialogIndirectParamW
        // returns to Create.
        top->hwnd = hwnd;
        top->dialog->Attach(hwnd);
        return TRUE;
    case WM_COMMAND: {
        // WM_INITDIALOG is not the first message a dialog gets, so the pointer may still be null.
        if (!top)
            return FALSE;
        int id = LOWORD(wParam);
        if (top->backend.IsWaiting()) {
            if (id == IDCANCEL)
                top->backend.NoteCloseDuringWait(top->model);
            return TRUE;
        }
        // The control's view has the first say. What it does not take falls through to the plain
        // meaning of IDCANCEL and IDOK, which Esc and Enter also send.
        if (lParam && top->dialog->OnCommand(id, HIWORD(wParam)))
            return TRUE;
        if (id == IDCANCEL)
            top->model.OnCloseRequest();
        else if (id == IDOK)
            top->model.DispatchCommand(IDOK);
        return TRUE;
    }
    case WM_CLOSE:
        if (top) {
            if (top->backend.IsWaiting())
                top->backend.NoteCloseDuringWait(top->model);
            else
                top->model.OnCloseRequest();
        }
        return TRUE;
    case WM_SYSCOMMAND:
        // As on the sheet, ids below 0xF000 are the model's own entries; the rest, SC_CLOSE among
        // them, go to the system, which turns that one into WM_CLOSE.
        if (top && wParam < 0xF000) {
            top->model.OnSysCommand(static_cast<unsigned>(wParam));
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    case WM_SETCURSOR:
        if (top && top->backend.SetWaitCursorIfBusy()) {
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (top)
            top->dialog->Detach();
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

CWin32Backend::CWin32Backend()
{
    g_backend = this;
    // Dialog units scale with the system font; pixels stay sharp at any DPI.
    SetProcessDPIAware();
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(&CWin32Backend::PumpProc);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kPumpClass;
    RegisterClassW(&wc);
    // HWND_MESSAGE makes a window that is never shown and serves only to receive messages.
    m_hPump = CreateWindowExW(0, kPumpClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    // Whoever starts the program may ask for a minimised window; Show applies that to the first
    // one.
    if ((si.dwFlags & STARTF_USESHOWWINDOW) &&
        (si.wShowWindow == SW_SHOWMINIMIZED || si.wShowWindow == SW_MINIMIZE || si.wShowWindow == SW_SHOWMINNOACTIVE))
        m_nStartupShow = SW_SHOWMINIMIZED;
}

CWin32Backend::~CWin32Backend()
{
    // Unregistered before anything is taken apart, and only if this backend is still the
    // registered one.
    if (HasUiBackend() && &UiBackend() == this)
        SetUiBackend(nullptr);
    // The windows go before their CTop objects, which the window procedures still use while
    // DestroyWindow runs.
    for (auto& [window, top] : m_tops)
        if (top->hwnd)
            DestroyWindow(top->hwnd);
    m_tops.clear();
    m_pHelp.reset();
    if (m_hPump)
        DestroyWindow(m_hPump);
    g_backend = nullptr;
}

intptr_t __stdcall CWin32Backend::PumpProc(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
    CWin32Backend* self = g_backend;
    if (self && msg == kDrainPosted) {
        self->DrainPosted();
        return 0;
    }
    if (self && msg == WM_TIMER) {
        // wParam is the native timer id. A tick that was already queued when its timer was killed
        // finds no entry and is dropped.
        auto it = self->m_timers.find(wParam);
        // Held during keep-alive waits, as a sleeping thread takes no
        // timer messages; the next period brings the tick.
        if (it != self->m_timers.end() && self->m_nWaiting == 0)
            it->second.first->DispatchTimer(it->second.second);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// --- windows -----------------------------------------------------------------

HWND CWin32Backend::TopHwnd(const CUiWindow& window) const
{
    if (auto it = m_tops.find(&window); it != m_tops.end())
        return it->second->hwnd;
    // A page has no entry of its own in m_tops, so it answers with its sheet's window.
    if (auto* page = dynamic_cast<const CPropertyPageEx*>(&window); page && page->GetSheet())
        return TopHwnd(*page->GetSheet());
    return nullptr;
}

bool CWin32Backend::Create(CUiWindow& window)
{
    HWND owner = nullptr;
    if (window.GetParent())
        owner = TopHwnd(*window.GetParent());
    // A window without an open parent is owned by the modal window on top so far, looked up before
    // PushModal adds the new one. The first window has no owner.
    if (!owner && TopWindow())
        owner = TopHwnd(*TopWindow());
    auto top = std::make_unique<CTop>(*this, window);
    // Stays valid after the move into m_tops, but only as long as the entry is there.
    CTop* t = top.get();
    t->owner = owner;
    m_tops[&window] = std::move(top);
    window.BeginModal();
    PushModal(window);
    HINSTANCE instance = GetModuleHandleW(nullptr);

    if (CPropertySheetEx* sheet = t->Sheet()) {
        int n = sheet->GetPageCount();
        std::vector<PROPSHEETPAGEW> psp(static_cast<size_t>(n));
        // Sized once, before the loop: growing the vector later could move short strings and leave
        // the c_str() pointers in the page structures dangling.
        t->titles.resize(static_cast<size_t>(n));
        t->subtitles.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            CPropertyPageEx* page = sheet->GetPage(i);
            t->pages.push_back(std::make_unique<CWin32ControlsView>(*page));
            page->SetView(t->pages.back().get());
            // Growing `templates` moves the inner vectors but not their buffers, so the pResource
            // pointers already handed out stay good.
            t->templates.push_back(BuildWin32Template(page->Template(), EWin32TemplateUse::Page, false));
            t->titles[i] = Widen(page->HeaderTitle());
            t->subtitles[i] = Widen(page->HeaderSubTitle());
            PROPSHEETPAGEW& p = psp[i];
            p.dwSize = sizeof p;
            // PSP_DLGINDIRECT means the template is in memory, not in a resource. PSP_PREMATURE
            // creates the page along with the sheet, so its view has controls before the page is
            // first shown.
            p.dwFlags = PSP_DLGINDIRECT | PSP_PREMATURE;
            if (page->HidesHeader())
                p.dwFlags |= PSP_HIDEHEADER;
            else
                p.dwFlags |= PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
            if (sheet->Flags() & PSH_HASHELP)
                p.dwFlags |= PSP_HASHELP;
            p.hInstance = instance;
            p.pResource = reinterpret_cast<PROPSHEETPAGE_RESOURCE>(t->templates.back().data());
            p.pfnDlgProc = PageProc;
            p.lParam = reinterpret_cast<LPARAM>(t->pages.back().get());
            p.pszHeaderTitle = t->titles[i].c_str();
            p.pszHeaderSubTitle = t->subtitles[i].c_str();
        }
        if (!sheet->WatermarkBitmap().empty())
            t->watermark = LengthenedWatermark(LoadWin32Bitmap(sheet->WatermarkBitmap(), 164, 314, nullptr, std::string(), false),
                                               PagePixelHeight(*sheet) * 2);
        if (!sheet->HeaderBitmap().empty())
            t->header = LoadWin32Bitmap(sheet->HeaderBitmap(), 49, 49);
        std::wstring caption = Widen(sheet->Template().caption);
        PROPSHEETHEADERW psh = {};
        psh.dwSize = sizeof psh;
        // Being modeless, the sheet returns its window at once and leaves the message loop to
        // RunModal.
        psh.dwFlags = PSH_WIZARD97 | PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOCONTEXTHELP;
        if (sheet->Flags() & PSH_HASHELP)
            psh.dwFlags |= PSH_HASHELP;
        if (t->watermark)
            psh.dwFlags |= PSH_WATERMARK | PSH_USEHBMWATERMARK;
        if (t->header)
            psh.dwFlags |= PSH_HEADER | PSH_USEHBMHEADER;
        psh.hwndParent = owner;
        psh.hInstance = instance;
        psh.pszCaption = caption.c_str();
        psh.nPages = static_cast<UINT>(n);
        psh.nStartPage = 0;
        psh.ppsp = psp.data();
        psh.hbmWatermark = t->watermark;
        psh.hbmHeader = t->header;
        HWND hwnd = reinterpret_cast<HWND>(PropertySheetW(&psh));
        if (!hwnd || hwnd == reinterpret_cast<HWND>(-1)) {
            // The views are destroyed with the CTop below, so the pages must let go of them first.
            for (int i = 0; i < n; ++i)
                sheet->GetPage(i)->SetView(nullptr);
            PopModal(window);
            m_tops.erase(&window);
            return false;
        }
        t->hwnd = hwnd;
        ShowWindow(hwnd, SW_HIDE);  // shown once the first page is in
        SetWindowSubclass(hwnd, SheetSubclass, 0, reinterpret_cast<DWORD_PTR>(t));
        // From here on the model's changes reach the native sheet. What it set before is copied
        // over by the calls that follow.
        sheet->SetView(t);
        for (int id : {IDHELP, ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL})
            t->ApplySheetButton(id);
        t->WindowTextChanged();
    } else {
        // The view has to exist before the dialog, because WM_INITDIALOG attaches it during the
        // creation call.
        t->dialog = std::make_unique<CWin32ControlsView>(window);
        window.SetView(t->dialog.get());
        bool topLevel = owner == nullptr;
        t->templates.push_back(BuildWin32Template(window.Template(), EWin32TemplateUse::Dialog, topLevel));
        HWND hwnd = CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(t->templates[0].data()),
                                               owner, DialogProc, reinterpret_cast<LPARAM>(t));
        if (!hwnd) {
            window.SetView(nullptr);
            PopModal(window);
            m_tops.erase(&window);
            return false;
        }
        t->hwnd = hwnd;
        // A text set on the model wins over the caption of its template.
        if (!window.GetWindowText().empty() || !window.Template().caption.empty())
            SetWindowTextW(hwnd, Widen(window.GetWindowText().empty() ? window.Template().caption
                                                                      : window.GetWindowText())
                                     .c_str());
    }
    if (owner) {
        // To the system these windows are modeless; disabling the owner is what makes them modal.
        // Its earlier state is kept for Close and WindowDestroyed to put back.
        t->ownerWasEnabled = IsWindowEnabled(owner) != FALSE;
        EnableWindow(owner, FALSE);
    }
    window.EnsureCreated();
    // EnsureCreated runs the model's code, which may close this window and free `t` with it. The
    // map is therefore asked before each later use of `t`.
    if (m_tops.count(&window))
        AddSystemMenu(t->hwnd, window);  // entries come from OnInitDialog
    if (!window.Icon().empty() && CUiWindow::IsAlive(&window) && m_tops.count(&window)) {
        // WM_SETICON does not take the icon over, so the CTop keeps it and destroys it.
        t->icon = LoadWin32Icon(window.Icon(), 32);
        if (t->icon) {
            SendMessageW(t->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(t->icon));
            SendMessageW(t->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(t->icon));
        }
    }
    if (m_tops.count(&window))
        Show(window, t->hwnd);
    return true;
}

void CWin32Backend::Show(CUiWindow& window, HWND hwnd)
{
    // A window hidden by its OnInitDialog is shown all the same, as a
    // dialog's modal loop does once it goes idle.
    int show = window.ShowState();
    // A minimised start applies to the first window alone; later ones follow their own state.
    if (!m_bShownOne) {
        m_bShownOne = true;
        if (m_nStartupShow == SW_SHOWMINIMIZED || m_nStartupShow == SW_MINIMIZE)
            show = SW_SHOWMINIMIZED;
    }
    // The wizard opens centred on its screen; a dialog centred on its owner.
    HWND owner = GetWindow(hwnd, GW_OWNER);
    CentreWindow(hwnd, owner && IsWindowVisible(owner) ? owner : nullptr);
    if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE) {
        // Minimised without being activated, so the program in use keeps the keyboard.
        ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    } else {
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
    }
    UpdateWindow(hwnd);
}

int CWin32Backend::RunModal(CUiWindow& window)
{
    if (!Create(window))
        return -1;
    // WindowDestroyed sets this local flag through m_loops when the model goes away inside the
    // loop. It is tested before IsEnded, because `window` may no longer be used once it is set.
    bool destroyed = false;
    m_loops[&window] = {&destroyed};
    MSG msg;
    while (!destroyed && !window.IsEnded()) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT is put back in the queue for the loop outside this one, so nested modal
            // windows unwind one after another.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0)
            break;
        if (!PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // No model is left to read a result from or to close, and WindowDestroyed has already removed
    // the loop's entry.
    if (destroyed)
        return -1;
    m_loops.erase(&window);
    // A loop left by WM_QUIT before the model ended gives -1 too.
    int result = window.IsEnded() ? window.ModalResult() : -1;
    Close(window);
    return result;
}

// Offers a message in turn to the help window, the model's own key handling, F1, Enter on a
// focused button and last the system's dialog keys. True means it has been used up and must not be
// dispatched.
bool CWin32Backend::PreTranslate(MSG& msg)
{
    if (m_pHelp && m_pHelp->PreTranslate(msg))
        return true;
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    CTop* top = nullptr;
    for (auto& [window, t] : m_tops)
        if (t->hwnd == root)
            top = t.get();
    if (!top)
        return false;
    // No window has the keyboard (the system took it from a control that
    // went away): it goes back to the page before the key is read.
    if ((msg.message == WM_KEYDOWN || (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 29)))) &&
        !GetFocus() && top->Sheet() && root == top->hwnd) {
        top->FocusIntoPage();
        // With no focus window the system sends keys as WM_SYSKEYDOWN, without the Alt bit (29).
        // Now that a control has the keyboard again, the key is turned into a plain one for it, so
        // that Enter or Tab works as usual.
        if (GetFocus() && msg.message == WM_SYSKEYDOWN) {
            msg.message = WM_KEYDOWN;
            msg.hwnd = GetFocus();
        }
    }
    // Bit 30 is set on auto-repeat, so a combination held down acts once. The page with the focus
    // is asked first, then the sheet or dialog.
    if (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 30))) {
        if (int vk = SysKeyCode(msg.wParam)) {
            CWin32ControlsView* page = top->ActivePageView();
            if (page && page->HoldsFocus() && page->Model().PreTranslateSysKey(vk))
                return true;
            if (top->model.PreTranslateSysKey(vk))
                return true;
        }
    }
    bool plainKey = msg.message == WM_KEYDOWN ||
                    (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 29)));  // no focus: no Alt
    // F1 on a sheet: its Help, as the button (dialogs have no help).
    if (plainKey && msg.wParam == VK_F1 && top->Sheet() && !(GetKeyState(VK_CONTROL) & 0x8000) &&
        !(GetKeyState(VK_SHIFT) & 0x8000)) {
        // During a wait the key is used up without opening Help.
        if (m_nWaiting == 0)
            top->Sheet()->PressButton(PSBTN_HELP);
        return true;
    }
    // Enter on a push button that has the keyboard presses that button
    // (Help, Retry, Cancel), not the default one: what Windows users expect.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && !(GetKeyState(VK_MENU) & 0x8000)) {
        // WM_GETDLGCODE, asked below, singles out push buttons. Edit fields and check boxes leave
        // Enter to the dialog manager and so to the default button.
        HWND focus = GetFocus();
        if (focus && IsChild(root, focus) && IsWindowVisible(focus) && IsWindowEnabled(focus) &&
            (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            // The command goes to the button's direct parent, the page or the sheet, just as a
            // real click would.
            SendMessageW(GetParent(focus), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                         reinterpret_cast<LPARAM>(focus));
            return true;
        }
    }
    // A modeless property sheet handles its dialog keys through this message; IsDialogMessageW is
    // for plain dialogs.
    if (top->Sheet())
        return SendMessageW(root, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg)) != 0;
    return IsDialogMessageW(root, &msg) != 0;
}

void CWin32Backend::WindowEnded(CUiWindow& window)
{
    (void)window;
    // RunModal tests IsEnded only between messages, and GetMessageW could sleep on with none
    // waiting; the empty message makes it return.
    PostMessageW(m_hPump, WM_NULL, 0, 0);  // the modal loop looks again
}

void CWin32Backend::Close(CUiWindow& window)
{
    auto it = m_tops.find(&window);
    if (it == m_tops.end())
        return;
    // Out of the map first, so calls that come back during the teardown find no open window here
    // and a second Close returns at once. The CTop itself lives to the end of the function.
    std::unique_ptr<CTop> top = std::move(it->second);
    m_tops.erase(it);
    PopModal(window);
    if (top->owner) {
        // The owner is enabled before this window is destroyed. Were it still disabled, the system
        // would hand the activation to some other window, perhaps another program's.
        EnableWindow(top->owner, top->ownerWasEnabled);
        SetForegroundWindow(top->owner);
    }
    if (CPropertySheetEx* sheet = top->Sheet()) {
        // The model lets go of the views before the CTop that owns them is freed; a page that has
        // been given another view keeps it.
        sheet->SetView(nullptr);
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (sheet->GetPage(i)->View() && i < static_cast<int>(top->pages.size()) &&
                sheet->GetPage(i)->View() == top->pages[i].get())
                sheet->GetPage(i)->SetView(nullptr);
    } else if (window.View() == top->dialog.get()) {
        window.SetView(nullptr);
    }
    if (top->hwnd)
        DestroyWindow(top->hwnd);
    window.MarkDestroyed();
}

void CWin32Backend::WindowDestroyed(CUiWindow& window)
{
    // Done before m_tops is asked, so that a model with no native window of its own loses its
    // timers as well.
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.first == &window) {
            ::KillTimer(m_hPump, it->first);
            m_timerIds.erase(std::make_pair(static_cast<const CUiWindow*>(&window), it->second.second));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    auto it = m_tops.find(&window);
    if (it == m_tops.end())
        return;
    // The model goes away under an open window: the window goes with it.
    std::unique_ptr<CTop> top = std::move(it->second);
    m_tops.erase(it);
    // The RunModal call still on the stack learns of the loss from its own flag. The entry goes
    // now, since the flag ends with that call.
    if (auto loop = m_loops.find(&window); loop != m_loops.end()) {
        *loop->second.destroyed = true;
        m_loops.erase(loop);
    }
    PopModal(window);
    if (top->owner)
        EnableWindow(top->owner, top->ownerWasEnabled);
    if (top->hwnd)
        DestroyWindow(top->hwnd);
}

// --- timers ------------------------------------------------------------------

void CWin32Backend::SetTimer(CUiWindow& window, unsigned id, uint32_t ms)
{
    // All timers share the pump window, so each pair of window and id gets a native id of its own;
    // two windows can both use id 1. Setting a running timer again keeps its native id, which
    // restarts it with the new period. Periods under 10 ms are raised to 10.
    auto key = std::make_pair(static_cast<const CUiWindow*>(&window), id);
    uintptr_t& native = m_timerIds[key];
    // A new pair starts at 0, read here as having no native id yet.
    if (!native) {
        native = m_nNextTimer++;
        m_timers[native] = {&window, id};
    }
    ::SetTimer(m_hPump, native, RealMs(std::max<uint32_t>(ms, 10)), nullptr);
}

void CWin32Backend::KillTimer(CUiWindow& window, unsigned id)
{
    auto it = m_timerIds.find(std::make_pair(static_cast<const CUiWindow*>(&window), id));
    if (it == m_timerIds.end())
        return;
    ::KillTimer(m_hPump, it->second);
    // `it` supplies the native id here, so its own entry is erased last.
    m_timers.erase(it->second);
    m_timerIds.erase(it);
}

// --- services ----------------------------------------------------------------

int CWin32Backend::MessageBox(const CMessageBoxInfo& info)
{
    // With an answerer set no box is shown. An answer the box does not offer counts as its cancel
    // answer.
    if (m_answerer) {
        int answer = m_answerer(info);
        return info.Allows(answer) ? answer : info.CancelAnswer();
    }
    HWND owner = info.owner ? TopHwnd(*info.owner) : nullptr;
    if (!owner && TopWindow())
        owner = TopHwnd(*TopWindow());
    for (auto& [window, top] : m_tops)
        if (top->hwnd == owner)
            top->ShowPendingPage();
    // Only the buttons, the icon and the default button are taken from the model's flags.
    UINT flags = info.flags & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK);
    // A box that names no icon carries the one of its kind, as the Linux
    // window does: a question asks, a notice informs.
    if (info.Icon() == 0)
        flags |= info.Buttons() == MB_YESNO || info.Buttons() == MB_YESNOCANCEL ? MB_ICONQUESTION : MB_ICONINFORMATION;
    // With no owner to disable, MB_TASKMODAL disables the thread's other top-level windows while
    // the box is up.
    if (!owner)
        flags |= MB_TASKMODAL | MB_SETFOREGROUND;
    // Noted before the box takes the keyboard. The box pumps messages, so this window may be gone,
    // hidden or disabled by the time it closes; it is tested again below.
    HWND focus = GetFocus();
    // Set for this thread alone, and only with an owner to centre on. A hook still in place from
    // an outer box is left as it is.
    if (owner && !g_boxHook) {
        g_boxOwner = owner;
        g_boxHook = SetWindowsHookExW(WH_CBT, CentreBoxHook, nullptr, GetCurrentThreadId());
    }
    int answer = MessageBoxW(owner, Widen(info.text).c_str(), Widen(info.caption).c_str(), flags);
    if (g_boxHook) {  // the box never became active
        UnhookWindowsHookEx(g_boxHook);
        g_boxHook = nullptr;
    }
    // The keyboard goes back where it was (a window manager may leave the
    // focus nowhere once the box is gone).
    if (owner && IsWindow(owner)) {
        SetForegroundWindow(owner);
        if (focus && IsWindow(focus) && IsWindowVisible(focus) && IsWindowEnabled(focus))
            SetFocus(focus);
    }
    return info.Allows(answer) ? answer : info.CancelAnswer();
}

bool CWin32Backend::SetWaitCursorIfBusy()
{
    // False leaves the cursor to the window's ordinary handling.
    if (m_nWaitCursor == 0)
        return false;
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    return true;
}

void CWin32Backend::BeginWaitCursor()
{
    // Calls nest: the cursor changes at the first begin and goes back at the last end.
    if (m_nWaitCursor++ == 0)
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
}

void CWin32Backend::EndWaitCursor()
{
    if (m_nWaitCursor == 0)
        return;
    // Set at once, since the windows choose a cursor again only when the mouse moves.
    if (--m_nWaitCursor == 0)
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
}

void CWin32Backend::NoteCloseDuringWait(const CUiWindow& window)
{
    // Only a close meant for the window that was on top when the outermost wait began is
    // remembered.
    if (m_pWaitWindow != &window)
        return;
    m_bCloseDuringWait = true;
    if (auto it = m_tops.find(&window); it != m_tops.end() && it->second->Sheet())
        it->second->NoteCancelDuringWait();
}

// Holds its caller for `ms` while paints and other messages are still handled. Keyboard and mouse
// input is thrown away and the pump's timers are held, so neither enters the model; a cancel is
// kept and posted at the end. Waits may nest: the outermost alone runs the countdown, the noted
// cancel and m_pWaitWindow.
void CWin32Backend::WaitKeepingEventLoop(uint32_t ms)
{
    ++m_nWaiting;
    bool outer = m_nWaiting == 1;
    CUiWindow* window = TopWindow();
    CTop* sheetTop = nullptr;
    if (auto it = window ? m_tops.find(window) : m_tops.end(); it != m_tops.end() && it->second->Sheet())
        sheetTop = it->second.get();
    if (outer) {
        m_pWaitWindow = window;
        m_bCloseDuringWait = false;
        if (sheetTop)
            sheetTop->BeginWait(ms);
    }
    if (dynamic_cast<CManualClock*>(&Clock())) {
        Sleep(ms);  // a manual clock moves at once
    } else {
        HWND waiting = window ? TopHwnd(*window) : nullptr;
        uint32_t end = GetTickCount() + ms;
        while (!TickReached(GetTickCount(), end)) {
            uint32_t left = end - GetTickCount();
            if (sheetTop && outer)
                sheetTop->UpdateWait(left);
            // Wakes at any message, or after about 20 ms at most, which keeps the countdown
            // current and the end of the wait close.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(RealMs(left), 20), QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                if (IsInput(msg.message)) {
                    // Input is ignored; a cancel is noticed and taken when the wait ends.
                    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
                    // Esc in the waiting window, or the left button released over its Cancel. The
                    // same input in another window is just dropped.
                    bool cancel = root == waiting && ((msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) ||
                                                      (msg.message == WM_LBUTTONUP &&
                                                       GetDlgCtrlID(msg.hwnd) == IDCANCEL));
                    if (cancel && window)
                        NoteCloseDuringWait(*window);
                    continue;
                }
                // Taken off the queue and dropped; the timer itself runs on and ticks again at its
                // next period.
                if (msg.message == WM_TIMER && msg.hwnd == m_hPump)
                    continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    if (outer) {
        // A message handled above may have closed the window, so both pointers are checked against
        // the map before use. count comes first because operator[] would add an empty entry.
        if (sheetTop && m_tops.count(window) && m_tops[window].get() == sheetTop)
            sheetTop->EndWait();
        if (m_bCloseDuringWait && window && CUiWindow::IsAlive(window) && m_tops.count(window))
            window->PostCloseRequest();  // after the handler that waited
        m_bCloseDuringWait = false;
        m_pWaitWindow = nullptr;
    }
    --m_nWaiting;
    // Posted after the count has gone down, so the DrainPosted it brings finds this wait over.
    PostMessageW(m_hPump, kDrainPosted, 0, 0);
}

void CWin32Backend::ShowHelp(int topic)
{
    // Made at first use and then kept, so later topics open in the same window.
    if (!m_pHelp)
        m_pHelp = std::make_unique<CWin32HelpWindow>();
    HWND beside = TopWindow() ? TopHwnd(*TopWindow()) : nullptr;
    m_pHelp->ShowTopic(topic, HelpTopicPath(topic), beside);
}

bool CWin32Backend::OpenDocument(const std::string& path)
{
    auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", Widen(path).c_str(), nullptr, nullptr,
                                                      SW_SHOWNORMAL));
    // ShellExecuteW's result is a number in the guise of a handle; above 32 means success.
    return rc > 32;
}

// Returns at once. Both numbers are copied into the thread, which is detached and goes on after
// this call.
void CWin32Backend::Beep(unsigned frequency, unsigned ms)
{
    // The system's tone blocks its caller: it sounds on a thread of its own.
    std::thread([frequency, ms] { ::Beep(frequency, ms); }).detach();
}

void CWin32Backend::BringToFront()
{
    CUiWindow* window = TopWindow();
    HWND hwnd = window ? TopHwnd(*window) : nullptr;
    if (!hwnd)
        return;
    // A minimised window has to be restored, as SW_SHOW would leave it minimised.
    if (IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    else if (!IsWindowVisible(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
}

void CWin32Backend::WakeForPosted()
{
    // PostMessageW does not wait and works from any thread; DrainPosted then runs on the thread
    // that made the pump window.
    PostMessageW(m_hPump, kDrainPosted, 0, 0);
}

void CWin32Backend::SetMessageBoxAnswerer(std::function<int(const CMessageBoxInfo&)> answerer)
{
    // An empty function brings the real boxes back.
    m_answerer = std::move(answerer);
}
