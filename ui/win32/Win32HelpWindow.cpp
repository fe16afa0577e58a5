/*
 * Shows HTML help topics in a window of its own, with a rich edit for the text and Back and Close
 * buttons. ShowTopic makes the window on first use and hands the path to Show, which reads the
 * file, has ParseTopic flatten the markup into plain text and a list of spans, and formats the
 * control span by span. Span offsets count units of that text, so a click or a Tab can be matched
 * to a link, and FollowLink leads to the next Show. The paths that Back returns to are in
 * m_history. Closing only hides the window; the destructor destroys it.
 */
#include "ui/win32/Win32HelpWindow.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Format.h"
#include "ui/HelpText.h"

#include "platform/WinApi.h"
#include <richedit.h>

namespace {

constexpr wchar_t kHelpClass[] = L"VorlaneHelpWindow";
// The first two equal IDOK and IDCANCEL, the ids that dialog keyboard handling sends for Enter and
// Esc, so renumbering them can change what those keys do.
constexpr int kBackId = 1, kCloseId = 2, kTextId = 3;

std::string Lower(std::string s)
{
    // The cast matters: tolower is undefined for a negative char, which a UTF-8 byte can be. The
    // length stays the same, so positions found in the lowered copy hold in the original.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of attribute `name` in a start tag's text ("a href=\"x\"").
std::string Attribute(const std::string& tag, const std::string& name)
{
    // Searched in lower case but cut from the original, so the value keeps its case. In a
    // href="Setup.htm" the name is found at 2, the quote is at 7 and the value begins at 8.
    size_t at = Lower(tag).find(name + "=");
    if (at == std::string::npos)
        return std::string();
    at += name.size() + 1;
    char quote = at < tag.size() && (tag[at] == '"' || tag[at] == '\'') ? tag[at] : 0;
    size_t begin = quote ? at + 1 : at;
    size_t end = quote ? tag.find(quote, begin) : tag.find_first_of(" \t>", begin);
    // Without a closing quote or a delimiter the value runs to the end of the tag.
    return tag.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

int Scaled(HWND hwnd, int px)
{
    // With a null window this is the screen's device context, so the function works before the
    // help window exists. At 144 dpi, 6 pixels become 9.
    HDC dc = GetDC(hwnd);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        ReleaseDC(hwnd, dc);
    return MulDiv(px, dpi, 96);
}

}  // namespace

CWin32HelpWindow::~CWin32HelpWindow()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

// Goes through the markup once, byte by byte. Text gathers in pending and flush widens it onto
// out.text; block tags turn into line breaks, and inline tags open and close spans whose offsets
// are taken from out.text right after a flush.
CWin32HelpWindow::CTopicText CWin32HelpWindow::ParseTopic(const std::string& raw)
{
    const std::string html = HelpForThisSystem(raw);
    CTopicText out;
    std::string pending;  // text of the current run, UTF-8
    bool inTitle = false, skip = false, pre = false;
    struct COpen {
        ESpan kind;
        size_t begin;
        std::string href;
    };
    std::vector<COpen> open;
    // Runs are converted whole, at a tag or at the end, because a UTF-8 character's bytes arrive
    // one at a time and cannot be widened singly.
    auto flush = [&] {
        out.text += Widen(pending);
        pending.clear();
    };
    // An empty text counts as the start of a line, so blanks before the first word are dropped.
    auto last = [&]() -> wchar_t {
        if (!pending.empty())
            return static_cast<wchar_t>(static_cast<unsigned char>(pending.back()));
        return out.text.empty() ? L'\n' : out.text.back();
    };
    // Tops the trailing breaks up to `count` instead of adding that many: after "text\n" a count
    // of 2 adds one. Neighbouring block tags therefore do not pile up empty lines, and nothing is
    // put before the first text.
    auto newline = [&](int count) {
        flush();
        while (!out.text.empty() && out.text.back() == L' ')
            out.text.pop_back();
        int have = 0;
        for (size_t k = out.text.size(); k > 0 && out.text[k - 1] == L'\n'; --k)
            ++have;
        if (!out.text.empty())
            for (; have < count; ++have)
                out.text += L'\n';
    };
    auto begin = [&](ESpan kind, const std::string& href = std::string()) {
        flush();
        open.push_back({kind, out.text.size(), href});
    };
    auto end = [&](ESpan kind) {
        flush();
        // Looks from the innermost open span outwards, so tags that overlap still find their
        // partner; a closing tag without one is ignored.
        for (size_t k = open.size(); k > 0; --k)
            if (open[k - 1].kind == kind) {
                size_t stop = out.text.size();
                // Blanks at the end are left out of the span: "Stop " begun at 10 is recorded as
                // 10 to 14, not 15. A span with nothing else in it is dropped.
                while (stop > open[k - 1].begin && (out.text[stop - 1] == L' ' || out.text[stop - 1] == L'\n'))
                    --stop;
                if (stop > open[k - 1].begin)
                    out.spans.push_back({kind, open[k - 1].begin, stop, open[k - 1].href});
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(k - 1));
                return;
            }
    };
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            size_t close = html.find('>', i);
            // A '<' that is never closed ends the parse; the text gathered so far is kept.
            if (close == std::string::npos)
                break;
            std::string tag = html.substr(i + 1, close - i - 1);
            std::string lower = Lower(tag);
            bool closing = !lower.empty() && lower[0] == '/';
            std::string name = lower.substr(closing ? 1 : 0);
            // Cut at a blank or a slash, so "br/" and "br /" both give "br".
            name = name.substr(0, name.find_first_of(" \t\r\n/"));
            i = close + 1;
            if (name == "title") {
                inTitle = !closing;
                continue;
            }
            if (name == "style" || name == "script") {
                skip = !closing;
                continue;
            }
            if (name == "pre")
                pre = !closing;
            // Opening and closing tags both come here, which does no harm since newline only tops
            // up.
            if (name == "p" || name == "ul" || name == "ol" || name == "table" || name == "pre" || name == "div")
                newline(2);
            else if (name == "br" || name == "tr")
                newline(1);
            // At a closing tag the breaks are already in the text when end runs, and its trimming
            // keeps them out of the heading's span.
            if (name == "h1" || name == "h2") {
                newline(2);
                if (closing)
                    end(name == "h1" ? SPAN_H1 : SPAN_H2);
                else
                    begin(name == "h1" ? SPAN_H1 : SPAN_H2);
                if (closing)
                    newline(2);
            } else if (name == "li") {
                if (closing) {
                    end(SPAN_ITEM);
                } else {
                    newline(1);
                    begin(SPAN_ITEM);
                }
            } else if (name == "b" || name == "strong") {
                closing ? end(SPAN_BOLD) : begin(SPAN_BOLD);
            } else if (name == "code") {
                closing ? end(SPAN_CODE) : begin(SPAN_CODE);
            } else if (name == "a") {
                // The address is read from tag, not from its lowered copy, to keep its case.
                closing ? end(SPAN_LINK) : begin(SPAN_LINK, Attribute(tag, "href"));
            } else if ((name == "td" || name == "th") && !closing) {
                // Columns are not laid out: a cell is set off by two spaces, which go straight to
                // pending and so escape the collapsing of blanks below.
                pending += "  ";
            }
            continue;
        }
        std::string piece(1, c);
        if (c == '&') {
            // An entity that is not in the table leaves the '&' as plain text, and what follows it
            // is read as usual.
            size_t stop = html.find(';', i);
            std::string entity = stop == std::string::npos ? std::string() : html.substr(i + 1, stop - i - 1);
            static const std::pair<const char*, const char*> kEntities[] = {
                {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
                {"#39", "'"}, {"mdash", "\xE2\x80\x94"}, {"ndash", "\xE2\x80\x93"}, {"hellip", "..."}};
            for (const auto& [ename, value] : kEntities)
                if (entity == ename) {
                    piece = value;
                    // Left on the semicolon; the increment below steps past it.
                    i = stop;
                    break;
                }
        }
        ++i;
        if (skip)
            continue;
        if (!pre && (piece == "\n" || piece == "\r" || piece == "\t"))
            piece = " ";
        if (inTitle) {
            if (!(piece == " " && (out.title.empty() || out.title.back() == ' ')))
                out.title += piece;
            continue;
        }
        // Outside pre a run of blanks shrinks to one: "a \n b" comes out as "a b". A non-breaking
        // space was turned into a plain one above and collapses as well.
        if (!pre && piece == " " && (last() == L' ' || last() == L'\n'))
            continue;
        pending += piece;
    }
    flush();
    // Span offsets survive this, as end already stopped each span before its trailing blanks.
    while (!out.text.empty() && (out.text.back() == L'\n' || out.text.back() == L' '))
        out.text.pop_back();
    while (!out.title.empty() && out.title.back() == ' ')
        out.title.pop_back();
    return out;
}

void CWin32HelpWindow::Create(HWND beside)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Must come before the text control is made, since loading the library registers its class.
    LoadLibraryW(L"Msftedit.dll");  // the rich edit control's class
    WNDCLASSW wc = {};
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(&CWin32HelpWindow::Proc);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kHelpClass;
    // If the class is registered already the call fails and the existing class serves.
    RegisterClassW(&wc);
    RECT at = {60, 60, 0, 0};
    if (beside)
        GetWindowRect(beside, &at);
    int width = Scaled(beside, 460), height = Scaled(beside, 480);
    int x = beside ? at.right + 8 : 60, y = at.top;
    // Kept on the screen: beside the wizard where there is room, else over its left.
    MONITORINFO mi = {};
    // GetMonitorInfoW needs the size filled in, or it fails.
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(MonitorFromRect(&at, MONITOR_DEFAULTTONEAREST), &mi)) {
        // With a wizard from 800 to 1300 on a work area 1600 wide, 1308 + 460 passes the edge, so
        // x becomes 800 - 8 - 460 = 332.
        if (x + width > mi.rcWork.right)
            x = std::max<int>(mi.rcWork.left, beside ? at.left - 8 - width : mi.rcWork.right - width);
        // The top limit is applied last, so a window taller than the work area loses its lower end
        // and not its title bar.
        y = std::max<int>(mi.rcWork.top, std::min<int>(y, mi.rcWork.bottom - height));
    }
    m_hWnd = CreateWindowExW(WS_EX_CONTROLPARENT, kHelpClass, L"Help", WS_OVERLAPPEDWINDOW, x, y, width, height,
                             nullptr, nullptr, instance, nullptr);
    // Messages sent during creation come before this, hence the tests of self in Proc.
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    m_hText = CreateWindowExW(WS_EX_CLIENTEDGE, MSFTEDIT_CLASS, L"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                                  ES_AUTOVSCROLL,
                              0, 0, 10, 10, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance,
                              nullptr);
    if (!m_hText)  // an older system: the plain rich edit
        m_hText = CreateWindowExW(WS_EX_CLIENTEDGE, L"RichEdit20W", L"",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                                      ES_AUTOVSCROLL,
                                  0, 0, 10, 10, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)),
                                  instance, nullptr);
    // Without this mask the control sends no EN_LINK, and clicks on links would go unnoticed.
    SendMessageW(m_hText, EM_SETEVENTMASK, 0, ENM_LINK);
    SendMessageW(m_hText, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
    m_hBack = CreateWindowExW(0, L"BUTTON", L"< &Back", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10,
                              10, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBackId)), instance, nullptr);
    m_hClose = CreateWindowExW(0, L"BUTTON", L"&Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10,
                               10, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseId)), instance, nullptr);
    for (HWND h : {m_hBack, m_hClose})
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The children were made with a token size of 10 by 10; this gives them their places.
    Layout();
}

// Works up from the bottom. At 96 dpi and a client height of 400 the buttons start at 370 and the
// text is 358 high from 6, which leaves a gap of 6. The floor of 10 keeps the text's size positive
// in a tiny window.
void CWin32HelpWindow::Layout()
{
    if (!m_hWnd)
        return;
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    int pad = Scaled(m_hWnd, 6), bw = Scaled(m_hWnd, 80), bh = Scaled(m_hWnd, 24);
    int row = client.bottom - pad - bh;
    MoveWindow(m_hText, pad, pad, std::max<int>(client.right - 2 * pad, 10), std::max<int>(row - 2 * pad, 10), TRUE);
    MoveWindow(m_hBack, pad, row, bw, bh, TRUE);
    MoveWindow(m_hClose, client.right - pad - bw, row, bw, bh, TRUE);
}

void CWin32HelpWindow::ShowTopic(int topic, const std::string& path, HWND beside)
{
    (void)topic;
    // Show writes to the text control, so the window has to exist first.
    if (!m_hWnd)
        Create(beside);
    // A topic asked for from outside starts a new trail; only links followed from here on can be
    // gone back over.
    m_history.clear();
    Show(path, false);
    ShowWindow(m_hWnd, IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(m_hWnd);
    SetFocus(m_hText);
}

void CWin32HelpWindow::Show(const std::string& path, bool remember)
{
    // The page being left is pushed before m_strPath takes the new path.
    if (remember && !m_strPath.empty())
        m_history.push_back(m_strPath);
    m_strPath = path;
    std::ifstream in(path, std::ios::binary);
    CTopicText topic;
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        topic = ParseTopic(all.str());
    } else {
        topic.text = Widen(Format("The help topic is not installed (%s).", path.c_str()));
    }
    m_strTitle = topic.title.empty() ? std::string("Help") : topic.title;
    // Kept after the formatting, because FollowLink and PreTranslate look links up in it.
    m_spans = topic.spans;
    std::wstring text = topic.text;
    std::replace(text.begin(), text.end(), L'\n', L'\r');  // the control's paragraph mark, one unit as well
    // Painting is off while the spans are applied, to avoid flicker; it has to be turned on again
    // below, and the control invalidated to show the result.
    SendMessageW(m_hText, WM_SETREDRAW, FALSE, 0);
    SetWindowTextW(m_hText, text.c_str());

    // The base: the dialog font's face at 9 points.
    LOGFONTW lf = {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    CHARFORMAT2W base = {};
    base.cbSize = sizeof base;
    base.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD;
    // Heights are in twips, twenty to a point, so this is 180.
    base.yHeight = 9 * 20;
    base.crTextColor = GetSysColor(COLOR_WINDOWTEXT);
    lstrcpynW(base.szFaceName, lf.lfFaceName, LF_FACESIZE);
    // Covers the whole text, so it must come before the spans or it would wipe out their formats.
    SendMessageW(m_hText, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&base));
    // Spans stand in the order their tags closed, inner before outer. Each sets only what its mask
    // names, so code inside a heading keeps its face and takes the heading's size; where both set
    // a colour, the outer one wins.
    for (const CSpan& span : m_spans) {
        CHARRANGE range = {static_cast<LONG>(span.begin), static_cast<LONG>(span.end)};
        SendMessageW(m_hText, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        if (span.kind == SPAN_ITEM) {
            PARAFORMAT2 pf = {};
            pf.cbSize = sizeof pf;
            pf.dwMask = PFM_NUMBERING | PFM_STARTINDENT | PFM_OFFSET;
            pf.wNumbering = PFN_BULLET;
            // 240 twips are 12 points; the equal offset lines wrapped lines up with the text after
            // the bullet.
            pf.dxStartIndent = 240;  // twips
            pf.dxOffset = 240;
            SendMessageW(m_hText, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
            continue;
        }
        CHARFORMAT2W cf = {};
        cf.cbSize = sizeof cf;
        switch (span.kind) {
        case SPAN_H1:
        case SPAN_H2:
            cf.dwMask = CFM_BOLD | CFM_SIZE | CFM_COLOR;
            cf.dwEffects = CFE_BOLD;
            cf.yHeight = (span.kind == SPAN_H1 ? 14 : 11) * 20;
            cf.crTextColor = span.kind == SPAN_H1 ? RGB(0x0b, 0x2f, 0x5c) : RGB(0x1f, 0x6f, 0xa8);
            break;
        case SPAN_BOLD:
            cf.dwMask = CFM_BOLD;
            cf.dwEffects = CFE_BOLD;
            break;
        case SPAN_CODE:
            cf.dwMask = CFM_FACE;
            lstrcpynW(cf.szFaceName, L"Courier New", LF_FACESIZE);
            break;
        case SPAN_LINK:
            // The link effect is what makes the control report the mouse over this range by
            // EN_LINK.
            cf.dwMask = CFM_LINK | CFM_UNDERLINE | CFM_COLOR;
            cf.dwEffects = CFE_LINK | CFE_UNDERLINE;
            cf.crTextColor = RGB(0x1f, 0x5f, 0xc0);
            break;
        default:
            break;
        }
        SendMessageW(m_hText, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
    CHARRANGE top = {-1, -1};  // nothing selected: Tab takes the first link
    SendMessageW(m_hText, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&top));
    SendMessageW(m_hText, WM_VSCROLL, SB_TOP, 0);
    SendMessageW(m_hText, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(m_hText, nullptr, TRUE);
    SetWindowTextW(m_hWnd, Widen(m_strTitle).c_str());
    if (m_history.empty() && GetFocus() == m_hBack)
        SetFocus(m_hText);  // not left on a button that goes grey
    EnableWindow(m_hBack, !m_history.empty());
}

// Finds the link span that holds `position`, both ends included, and opens its target next to the
// current topic. A position outside the links does nothing.
void CWin32HelpWindow::FollowLink(long position)
{
    for (const CSpan& span : m_spans) {
        if (span.kind != SPAN_LINK || position < static_cast<long>(span.begin) ||
            position > static_cast<long>(span.end))
            continue;
        // The part after '#' is dropped: "setup.htm#ports" opens setup.htm from its top, and
        // "#ports" alone leaves an empty name and goes nowhere.
        std::string href = span.href.substr(0, span.href.find('#'));
        if (href.empty() || href.find(':') != std::string::npos || href.find("..") != std::string::npos)
            return;  // topics only: nothing outside the help folder
        size_t slash = m_strPath.find_last_of("/\\");
        // The folder keeps its slash, so from "help/index.htm" the link "setup.htm" leads to
        // "help/setup.htm".
        std::string dir = slash == std::string::npos ? std::string() : m_strPath.substr(0, slash + 1);
        Show(dir + href, true);
        // The loop must not go on: Show has replaced m_spans, and span no longer refers to
        // anything valid.
        return;
    }
}

void CWin32HelpWindow::Back()
{
    if (m_history.empty())
        return;
    // Copied before the pop destroys the entry. Show is told not to remember, or the page just
    // left would be pushed and Back would swing between two pages.
    std::string previous = m_history.back();
    m_history.pop_back();
    Show(previous, false);
}

// Sees a message before it is dispatched; true means it was used up here. Messages for other
// top-level windows are turned down at once.
bool CWin32HelpWindow::PreTranslate(MSG& msg)
{
    if (!m_hWnd || !msg.hwnd || GetAncestor(msg.hwnd, GA_ROOT) != m_hWnd)
        return false;
    // Bit 29 is set while Alt is down. A system key without it comes when no window has the focus,
    // and counts as a plain key.
    bool plain = msg.message == WM_KEYDOWN || (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 29)));
    if (plain && msg.wParam == VK_ESCAPE) {
        ShowWindow(m_hWnd, SW_HIDE);
        return true;
    }
    // Alt+Left and Backspace both go back; they are taken even when the history is empty.
    if ((msg.message == WM_SYSKEYDOWN && msg.wParam == VK_LEFT) ||
        (msg.message == WM_KEYDOWN && msg.wParam == VK_BACK)) {
        Back();
        return true;
    }
    // In the text, as in a browser: Tab selects the next link (Shift+Tab
    // the one before), Enter follows the selected one. Past the last link
    // Tab goes on to the buttons.
    if (msg.message == WM_KEYDOWN && GetFocus() == m_hText && (msg.wParam == VK_TAB || msg.wParam == VK_RETURN)) {
        CHARRANGE sel = {};
        SendMessageW(m_hText, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
        if (msg.wParam == VK_RETURN) {
            // With no link at the selection's start nothing opens, but the key is still used up.
            FollowLink(sel.cpMin);
            return true;
        }
        bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const CSpan* pick = nullptr;
        // Picks the nearest link on the wanted side of the selection's start. With links at 5, 40
        // and 90 and the one at 40 selected, Tab gives 90 and Shift+Tab gives 5.
        for (const CSpan& span : m_spans) {
            if (span.kind != SPAN_LINK)
                continue;
            long b = static_cast<long>(span.begin);
            if (!back && b > sel.cpMin && (!pick || b < static_cast<long>(pick->begin)))
                pick = &span;
            if (back && b < sel.cpMin && (!pick || b > static_cast<long>(pick->begin)))
                pick = &span;
        }
        if (pick) {
            CHARRANGE range = {static_cast<LONG>(pick->begin), static_cast<LONG>(pick->end)};
            SendMessageW(m_hText, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
            SendMessageW(m_hText, EM_SCROLLCARET, 0, 0);
            return true;
        }
    }
    return IsDialogMessageW(m_hWnd, &msg) != 0;  // Tab, Alt+B, Alt+C
}

intptr_t __stdcall CWin32HelpWindow::Proc(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
    auto* self = reinterpret_cast<CWin32HelpWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_SIZE:
        if (self)
            self->Layout();
        return 0;
    case WM_COMMAND:
        if (self && LOWORD(wParam) == kBackId)
            self->Back();
        else if (LOWORD(wParam) == kCloseId || LOWORD(wParam) == IDCANCEL)
            ShowWindow(hwnd, SW_HIDE);
        return 0;
    case WM_NOTIFY: {
        auto* link = reinterpret_cast<ENLINK*>(lParam);
        // The code is tested before the other fields: only an EN_LINK message carries a whole
        // ENLINK, others share just its header.
        if (self && link->nmhdr.code == EN_LINK && link->msg == WM_LBUTTONUP) {
            self->FollowLink(link->chrg.cpMin);
            return 1;
        }
        return 0;
    }
    case WM_SETFOCUS:
        // Activated (by its title bar, by the task bar): the keyboard goes
        // to the text, where Tab, Enter and the scroll keys work.
        if (self && self->m_hText)
            SetFocus(self->m_hText);
        return 0;
    case WM_CLOSE:
        // Hiding keeps m_hWnd and its controls valid, so ShowTopic can show the same window again.
        ShowWindow(hwnd, SW_HIDE);  // kept for the next topic
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
