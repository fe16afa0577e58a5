// Reads what a person sees in the program's native windows under Wine, for
// the window tests: the window titled TITLE, its current property page or
// its dialog controls, and the message boxes standing over it.
//   uiprobe state TITLE     the window's controls, one a line (TITLE: a part of it)
//   uiprobe windows         the titles of the visible top-level windows
//   uiprobe boxes           the open message boxes: caption | text | buttons
//   uiprobe minimised TITLE "yes" or "no"
//   uiprobe rect TITLE      the window's rectangle and the screen's work area
//   uiprobe where TITLE ID  control ID's rectangle on the screen (of the window or its page)
//   uiprobe syscommand TITLE ID   chooses the system-menu entry ID
//   uiprobe click TITLE ID  clicks button ID of the window or its current page
//   uiprobe answer ID       clicks button ID of the open message box
//   uiprobe layout TITLE    what a person would see wrong in the window's controls
//                           (or its current page's): controls that overlap,
//                           texts that do not fit their controls
//   uiprobe icons FILE      how many icons the program file carries
// Exit 3 when no such window is open.
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* w)
{
    char buf[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf, nullptr, nullptr);
    std::string s = n > 0 ? std::string(buf, static_cast<size_t>(n - 1)) : std::string();
    std::string out;
    for (char c : s)
        out += c == '\r' ? ' ' : c == '\n' ? ' ' : c;
    return out;
}

std::string Text(HWND h)
{
    // WM_GETTEXT: an edit's text lives in the control, not the window title.
    wchar_t buf[4096] = L"";
    SendMessageTimeoutW(h, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, nullptr);
    buf[4095] = 0;
    return Utf8(buf);
}

std::string Class(HWND h)
{
    wchar_t buf[128] = L"";
    GetClassNameW(h, buf, 128);
    return Utf8(buf);
}

void Control(HWND h, const char* where)
{
    LONG style = GetWindowLongW(h, GWL_STYLE);
    std::string cls = Class(h);
    std::printf("%s id=%d class=%s visible=%d enabled=%d", where, GetDlgCtrlID(h), cls.c_str(),
                IsWindowVisible(h) ? 1 : 0, IsWindowEnabled(h) ? 1 : 0);
    if (cls == "Button") {
        LRESULT check = SendMessageW(h, BM_GETCHECK, 0, 0);
        unsigned kind = style & BS_TYPEMASK;
        if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON)
            std::printf(" checked=%d", check == BST_CHECKED ? 1 : 0);
        if (kind == BS_DEFPUSHBUTTON)
            std::printf(" default=1");
        if ((kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) && (check = SendMessageW(h, BM_GETSTATE, 0, 0)) &&
            (check & BST_PUSHED))
            std::printf(" pushed=1");
    }
    if (cls == "Static" && (style & SS_TYPEMASK) == SS_BITMAP) {
        // The picture's handle is the other program's: its size is the
        // control's, which takes the size of the picture it shows.
        RECT r = {};
        GetClientRect(h, &r);
        std::printf(" image=%ldx%ld", r.right, r.bottom);
    }
    if (cls == "msctls_progress32")
        std::printf(" pos=%d max=%d", static_cast<int>(SendMessageW(h, PBM_GETPOS, 0, 0)),
                    static_cast<int>(SendMessageW(h, PBM_GETRANGE, FALSE, 0)));
    std::printf(" text=%s\n", Text(h).c_str());
}

struct CEnum {
    HWND parent;
    const char* where;
};

BOOL CALLBACK EachChild(HWND h, LPARAM lp)
{
    auto* e = reinterpret_cast<CEnum*>(lp);
    if (GetParent(h) == e->parent)
        Control(h, e->where);
    return TRUE;
}

struct CFind {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK FindTop(HWND h, LPARAM lp)
{
    auto* f = reinterpret_cast<CFind*>(lp);
    wchar_t buf[512] = L"";
    GetWindowTextW(h, buf, 512);
    if (IsWindowVisible(h) && std::wstring(buf).find(f->title) != std::wstring::npos && !f->found)
        f->found = h;
    return TRUE;
}

BOOL CALLBACK EachWindow(HWND h, LPARAM)
{
    if (IsWindowVisible(h) && GetWindowTextLengthW(h) > 0)
        std::printf("window minimised=%d title=%s\n", IsIconic(h) ? 1 : 0, Text(h).c_str());
    return TRUE;
}

// Visible children of `parent`, as one level of the window.
BOOL CALLBACK Collect(HWND h, LPARAM lp)
{
    auto* list = reinterpret_cast<std::vector<HWND>*>(lp);
    if (GetParent(h) == list->front() && IsWindowVisible(h))
        list->push_back(h);
    return TRUE;
}

bool Contains(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A static's text measured as the control draws it: wrapped at its width
// unless it does not wrap. At the control's own font where the other
// process gives it; Wine answers WM_GETFONT from another process with
// nothing, and then the font is the one our dialog templates name, "MS Shell
// Dlg" at 8 points on this screen, which is what the dialog manager made.
void CheckText(HWND h)
{
    LONG style = GetWindowLongW(h, GWL_STYLE);
    LONG type = style & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP)
        return;
    wchar_t text[4096] = L"";
    GetWindowTextW(h, text, 4096);
    if (!text[0])
        return;
    RECT have = {};
    GetClientRect(h, &have);
    HDC dc = GetDC(h);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
    HFONT made = nullptr;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    if (!old) {
        LOGFONTW lf = {};
        lf.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        wcscpy(lf.lfFaceName, L"MS Shell Dlg");
        made = CreateFontIndirectW(&lf);
        old = SelectObject(dc, made);
    }
    RECT need = {0, 0, have.right, 0};
    UINT flags = DT_CALCRECT | DT_EXPANDTABS | (type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK) |
                 ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
    DrawTextW(dc, text, -1, &need, flags);
    SelectObject(dc, old);
    if (made)
        DeleteObject(made);
    ReleaseDC(h, dc);
    if (need.bottom > have.bottom || (type == SS_LEFTNOWORDWRAP && need.right > have.right))
        std::printf("clipped id=%d need=%ldx%ld have=%ldx%ld text=%s\n", GetDlgCtrlID(h), need.right, need.bottom,
                    have.right, have.bottom, Text(h).c_str());
}

void CheckLevel(HWND parent)
{
    std::vector<HWND> list{parent};
    EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&list));
    list.erase(list.begin());
    for (size_t i = 0; i < list.size(); ++i) {
        if (Class(list[i]) == "Static")
            CheckText(list[i]);
        RECT a = {};
        GetWindowRect(list[i], &a);
        for (size_t j = i + 1; j < list.size(); ++j) {
            RECT b = {}, both = {};
            GetWindowRect(list[j], &b);
            // A frame or group around others is no overlap.
            if (IntersectRect(&both, &a, &b) && !Contains(a, b) && !Contains(b, a))
                std::printf("overlap id=%d (%s) id=%d (%s)\n", GetDlgCtrlID(list[i]), Text(list[i]).c_str(),
                            GetDlgCtrlID(list[j]), Text(list[j]).c_str());
        }
    }
}

HWND g_box = nullptr;

BOOL CALLBACK EachBox(HWND h, LPARAM quiet)
{
    // Message boxes are dialogs whose text is the static with id 0xFFFF.
    if (!IsWindowVisible(h) || Class(h) != "#32770" || !GetDlgItem(h, 0xFFFF) || GetDlgItem(h, 0x3020))
        return TRUE;
    g_box = h;
    if (quiet)
        return TRUE;
    RECT r = {};
    GetWindowRect(h, &r);
    std::printf("box caption=%s | text=%s | rect=%ld,%ld,%ld,%ld | buttons=", Text(h).c_str(),
                Text(GetDlgItem(h, 0xFFFF)).c_str(), r.left, r.top, r.right, r.bottom);
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
        if (HWND b = GetDlgItem(h, id); b && IsWindowVisible(b))
            std::printf("%d ", id);
    std::printf("\n");
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    std::wstring cmd = argv[1];
    if (cmd == L"windows") {
        EnumWindows(EachWindow, 0);
        return 0;
    }
    if (cmd == L"boxes") {
        EnumWindows(EachBox, 0);
        return 0;
    }
    if (argc < 3)
        return 2;
    if (cmd == L"answer") {
        EnumWindows(EachBox, 1);
        HWND b = g_box ? GetDlgItem(g_box, _wtoi(argv[2])) : nullptr;
        if (!b)
            return 3;
        PostMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        return 0;
    }
    if (cmd == L"icons") {  // what the desktop shows for the program file
        std::printf("icons=%u\n", ExtractIconExW(argv[2], -1, nullptr, nullptr, 0));
        return 0;
    }
    CFind find;
    find.title = argv[2];
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&find));
    if (!find.found)
        return 3;
    if (cmd == L"rect") {
        RECT r = {}, work = {};
        GetWindowRect(find.found, &r);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        std::printf("rect=%ld,%ld,%ld,%ld work=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom, work.left,
                    work.top, work.right, work.bottom);
        return 0;
    }
    if (cmd == L"minimised") {
        std::printf("%s\n", IsIconic(find.found) ? "yes" : "no");
        return 0;
    }
    if (cmd == L"syscommand" && argc > 3) {
        PostMessageW(find.found, WM_SYSCOMMAND, static_cast<WPARAM>(_wtoi(argv[3])), 0);
        return 0;
    }
    HWND top = find.found;
    if (cmd == L"focus") {
        // Where the keyboard goes: the window's thread's active and focus windows.
        GUITHREADINFO gti = {};
        gti.cbSize = sizeof gti;
        GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &gti);
        HWND fg = GetForegroundWindow();
        HWND page = reinterpret_cast<HWND>(SendMessageW(top, PSM_GETCURRENTPAGEHWND, 0, 0));
        const char* within = !gti.hwndFocus                                        ? "none"
                             : page && IsChild(page, gti.hwndFocus)                ? "page"
                             : gti.hwndFocus == top || IsChild(top, gti.hwndFocus) ? "sheet"
                                                                                   : "other";
        std::printf("focus foreground=%s active=%s within=%s focus=%s id=%d class=%s visible=%d\n",
                    fg == top ? "self" : Text(fg).c_str(),
                    gti.hwndActive == top ? "self" : Text(gti.hwndActive).c_str(), within,
                    gti.hwndFocus == top ? "self" : Text(gti.hwndFocus).c_str(),
                    gti.hwndFocus ? GetDlgCtrlID(gti.hwndFocus) : 0, gti.hwndFocus ? Class(gti.hwndFocus).c_str() : "",
                    gti.hwndFocus && IsWindowVisible(gti.hwndFocus) ? 1 : 0);
        return 0;
    }
    HWND page = reinterpret_cast<HWND>(SendMessageW(top, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (cmd == L"where" && argc > 3) {
        int id = _wtoi(argv[3]);
        HWND c = GetDlgItem(top, id);
        if (!c && page)
            c = GetDlgItem(page, id);
        if (!c)
            return 4;
        RECT r = {};
        GetWindowRect(c, &r);
        std::printf("rect=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
        return 0;
    }
    if (cmd == L"click" && argc > 3) {
        int id = _wtoi(argv[3]);
        HWND b = GetDlgItem(top, id);
        if (!b && page)
            b = GetDlgItem(page, id);
        if (!b || !IsWindowVisible(b) || !IsWindowEnabled(b))
            return 4;
        // Posted as the mouse would: the probe does not wait for the
        // handler (it may open a box of its own).
        PostMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        return 0;
    }
    if (cmd == L"layout") {
        CheckLevel(page && IsWindow(page) ? page : top);
        return 0;
    }
    if (page && IsWindow(page)) {
        std::printf("current page=%p\n", static_cast<void*>(page));
        CEnum sheetEnum{top, "sheet"};
        EnumChildWindows(top, EachChild, reinterpret_cast<LPARAM>(&sheetEnum));
        CEnum pageEnum{page, "page"};
        EnumChildWindows(page, EachChild, reinterpret_cast<LPARAM>(&pageEnum));
    } else {
        CEnum dialogEnum{top, "dialog"};
        EnumChildWindows(top, EachChild, reinterpret_cast<LPARAM>(&dialogEnum));
    }
    return 0;
}
