/*
 * Mirrors a window model onto the native controls of its dialog and carries typing and button
 * clicks back. Attach takes the dialog's handle, sizes the bitmap table and pushes the state of
 * each control through Apply, the routine that later changes also reach by ControlChanged.
 * Notifications come in by OnCommand, which m_bApplying silences while the view itself is writing,
 * so that a change does not echo back as typing. An index is a position in the model's Controls()
 * list, and m_bitmaps runs parallel to it. Detach frees the fonts and bitmaps and drops the
 * handle, after which control lookups give null.
 */
#include "ui/win32/Win32ControlsView.h"

#include "ui/Control.h"
#include "ui/UiWindow.h"
#include "ui/win32/Win32Bitmap.h"
#include "ui/win32/Win32Template.h"

#include <algorithm>

#include "platform/WinApi.h"
#include <commctrl.h>

namespace {

std::string WindowText(HWND hwnd)
{
    // The length may be reported too large, so the string is cut to the count that the second call
    // returns; the extra unit is room for the terminator.
    int n = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return Narrow(text);
}

// Edits show line breaks as the system's pair.
std::wstring EditText(const std::string& text, bool multiline)
{
    std::wstring w = Widen(text);
    if (!multiline)
        return w;
    std::wstring out;
    for (size_t i = 0; i < w.size(); ++i) {
        // Only a bare line feed gains a carriage return: "a\nb" becomes "a\r\nb", while "a\r\nb"
        // passes unchanged.
        if (w[i] == L'\n' && (i == 0 || w[i - 1] != L'\r'))
            out += L'\r';
        out += w[i];
    }
    return out;
}

// A large static's font: the dialog's, bold, its height three quarters of
// the control's (a verdict read from across the bench).
HFONT LargeFont(HWND dialog, HWND control)
{
    LOGFONTW lf = {};
    HFONT base = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (!base || !GetObjectW(base, sizeof lf, &lf))
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    RECT rect = {};
    GetClientRect(control, &rect);
    // A negative height asks for the character height without the leading: a control 40 pixels
    // high gives -30, and one under 16 pixels stays at -12.
    lf.lfHeight = -std::max(12L, rect.bottom * 3 / 4);
    // Zero lets the system choose the width for the new height; the copied one belonged to the old
    // size.
    lf.lfWidth = 0;
    lf.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&lf);
}

}  // namespace

CWin32ControlsView::CWin32ControlsView(CUiWindow& window) : m_window(window) {}

CWin32ControlsView::~CWin32ControlsView()
{
    Detach();
}

HWND CWin32ControlsView::Control(size_t index) const
{
    return m_hWnd ? GetDlgItem(m_hWnd, Win32ControlId(m_window.Template(), index)) : nullptr;
}

void CWin32ControlsView::Attach(HWND dialog)
{
    m_hWnd = dialog;
    // The slots must exist before the loop, since Apply stores a picture's handle at its control's
    // index.
    m_bitmaps.assign(m_window.Controls().size(), nullptr);
    for (size_t i = 0; i < m_window.Controls().size(); ++i) {
        const CControlTemplate& t = m_window.Controls()[i]->Template();
        HWND hwnd = Control(i);
        if (hwnd && t.kind == EControlKind::StaticText && (t.style & CS_LARGE)) {
            m_fonts.push_back(LargeFont(dialog, hwnd));
            SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts.back()), FALSE);
        }
        Apply(i, CC_TEXT | CC_CHECK | CC_ENABLED | CC_VISIBLE | CC_PROGRESS | CC_DEFAULT);
    }
}

// May run twice, on WM_DESTROY and again from the destructor: the emptied lists leave the second
// run nothing to free.
void CWin32ControlsView::Detach()
{
    for (HBITMAP bmp : m_bitmaps)
        if (bmp)
            DeleteObject(bmp);
    m_bitmaps.clear();
    for (HFONT font : m_fonts)
        if (font)
            DeleteObject(font);
    m_fonts.clear();
    m_hWnd = nullptr;
}

void CWin32ControlsView::ControlChanged(CControl& control, unsigned what)
{
    const auto& controls = m_window.Controls();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].get() == &control) {
            Apply(i, what);
            return;
        }
}

void CWin32ControlsView::Apply(size_t index, unsigned what)
{
    HWND hwnd = Control(index);
    if (!hwnd)
        return;
    const CControl& c = *m_window.Controls()[index];
    m_bApplying = true;
    if (what & CC_TEXT) {
        // The text is painted into the picture, so a text change means a new bitmap.
        if (c.Kind() == EControlKind::BitmapStatic) {
            RECT rect = {};
            GetClientRect(hwnd, &rect);
            HBITMAP bmp = LoadWin32Bitmap(c.Template().bitmap, rect.right, rect.bottom,
                                          m_window.Template().PictureText(c.GetDlgCtrlID()), c.GetWindowText());
            // The static may hold its own copy of a bitmap with alpha, so the handle it returns
            // can differ from the one kept here. Both are freed, and the comparison keeps a single
            // handle from being deleted twice.
            HBITMAP old = reinterpret_cast<HBITMAP>(
                SendMessageW(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
            if (old && old != m_bitmaps[index])
                DeleteObject(old);
            if (m_bitmaps[index])
                DeleteObject(m_bitmaps[index]);
            m_bitmaps[index] = bmp;
        } else if (WindowText(hwnd) != c.GetWindowText()) {
            // ES_MULTILINE is an edit style; the same bit means something else to a button, hence
            // the tests of the kind beside it.
            bool multiline = (GetWindowLongW(hwnd, GWL_STYLE) & ES_MULTILINE) && c.Kind() != EControlKind::PushButton;
            SetWindowTextW(hwnd, EditText(c.GetWindowText(), multiline && (c.Kind() == EControlKind::Edit ||
                                                                          c.Kind() == EControlKind::StaticText))
                                     .c_str());
        }
    }
    if ((what & CC_CHECK) && (c.Kind() == EControlKind::CheckBox || c.Kind() == EControlKind::RadioButton))
        SendMessageW(hwnd, BM_SETCHECK, static_cast<WPARAM>(c.GetCheck()), 0);
    if (what & CC_ENABLED)
        EnableWindow(hwnd, c.IsWindowEnabled());
    if (what & CC_VISIBLE)
        ShowWindow(hwnd, c.IsWindowVisible() ? SW_SHOWNA : SW_HIDE);
    if ((what & CC_PROGRESS) && c.Kind() == EControlKind::ProgressBar) {
        int lo = 0, hi = 0;
        c.GetRange(lo, hi);
        // The range goes first because the bar clamps a position to the range it has at that
        // moment.
        SendMessageW(hwnd, PBM_SETRANGE32, static_cast<WPARAM>(lo), static_cast<LPARAM>(hi));
        SendMessageW(hwnd, PBM_SETPOS, static_cast<WPARAM>(c.GetPos()), 0);
    }
    // Check boxes and radio buttons stay out: BM_SETSTYLE would turn them into push buttons.
    if ((what & CC_DEFAULT) && c.IsButton() && c.Kind() != EControlKind::CheckBox &&
        c.Kind() != EControlKind::RadioButton) {
        SendMessageW(hwnd, BM_SETSTYLE, c.IsDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        if (c.IsDefault())
            SendMessageW(m_hWnd, DM_SETDEFID, static_cast<WPARAM>(c.GetDlgCtrlID()), 0);
    }
    if (what & CC_TONE)
        InvalidateRect(hwnd, nullptr, TRUE);  // the colour is taken as it paints
    // Comes after the text, as setting text resets an edit's selection.
    if (what & CC_SELECTION)
        SendMessageW(hwnd, EM_SETSEL, static_cast<WPARAM>(c.SelStart()), static_cast<LPARAM>(c.SelEnd()));
    // Sent to the dialog instead of calling SetFocus, so that the default button's border moves
    // along with the focus.
    if (what & CC_FOCUS)
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwnd), TRUE);
    m_bApplying = false;
}

void CWin32ControlsView::WindowTextChanged()
{
    // A page inside another window has no caption to set, so child windows are passed over.
    if (m_hWnd && !(GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD))
        SetWindowTextW(m_hWnd, Widen(m_window.GetWindowText()).c_str());
}

void CWin32ControlsView::ShowStateChanged(int cmdShow)
{
    if (m_hWnd && !(GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD))
        ShowWindow(m_hWnd, cmdShow);
}

bool CWin32ControlsView::OnCommand(int nativeId, unsigned code)
{
    if (m_bApplying)
        return true;
    int id = Win32ModelId(nativeId);
    CControl* c = id == -1 ? nullptr : m_window.GetDlgItem(id);
    if (!c)
        return false;
    if (c->Kind() == EControlKind::Edit || (c->Kind() == EControlKind::StaticText && code == EN_CHANGE)) {
        if (code == EN_CHANGE && c->Kind() == EControlKind::Edit) {
            std::string text = WindowText(GetDlgItem(m_hWnd, nativeId));
            std::string plain;
            // The reverse of EditText: the model keeps bare line feeds, so "a\r\nb" arrives there
            // as "a\nb".
            for (char ch : text)
                if (ch != '\r')
                    plain += ch;
            m_bApplying = true;
            c->SetWindowText(plain);
            m_bApplying = false;
        }
        return true;
    }
    if (code == BN_CLICKED && c->IsButton()) {
        m_window.UserClicked(id);
        return true;
    }
    return false;
}

bool CWin32ControlsView::HoldsFocus() const
{
    HWND focus = GetFocus();
    return m_hWnd && focus && (focus == m_hWnd || IsChild(m_hWnd, focus));
}

HBRUSH CWin32ControlsView::ControlColour(HWND control, HDC dc) const
{
    if (!m_hWnd || GetParent(control) != m_hWnd)
        return nullptr;
    // Every static's paint asks: a toned control is one addressed by its id.
    const int id = Win32ModelId(GetDlgCtrlID(control));
    const CControl* c = id == -1 ? nullptr : m_window.GetDlgItem(id);
    if (!c || c->Tone() == EControlTone::Plain)
        return nullptr;
    // The tone is packed as 0xRRGGBB while a COLORREF has red lowest, so 0x102030 is taken apart
    // into 0x10, 0x20 and 0x30 and rebuilt by RGB.
    const unsigned rgb = ControlToneRgb(c->Tone());
    SetTextColor(dc, RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    // A system brush, owned by the system: the caller must not delete it.
    return GetSysColorBrush(COLOR_BTNFACE);
}
