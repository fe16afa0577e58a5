/*
 * Turns an HTML help page into plain text and shows it in a native window holding one read-only
 * edit control. Showing a topic reads the page from disk, strips its markup, creates the window on
 * first use and then replaces title and text. Closing the window only hides it, so later topics
 * reuse the same handles until the destructor runs. The conversion touches neither a window nor a
 * member, so it also works where no help window exists.
 */
#include "platform/ui/win32/Win32HelpWindow.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Format.h"

#include "platform/WinApi.h"

namespace {

constexpr wchar_t kHelpClass[] = L"VorlaneHelpWindow";

LRESULT CALLBACK HelpProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SIZE:
        // Sizing messages can arrive while the frame is being created, before it has a child, so
        // the lookup may give null.
        if (HWND text = GetWindow(hwnd, GW_CHILD))
            MoveWindow(text, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_CLOSE:
        ShowWindow(hwnd, SW_HIDE);  // kept for the next topic
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

std::string Lower(std::string s)
{
    // The cast matters: tolower is undefined for negative values, which UTF-8 bytes become where
    // char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

CWin32HelpWindow::~CWin32HelpWindow()
{
    // DestroyWindow takes the edit child along and has to run on the thread that created the
    // window. The handle is null if no topic was ever shown.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

// One pass over the page: tags change the state or add line breaks, other characters go to the
// title or the text. An h1 with A followed by a p with B gives A, one blank line and B.
void CWin32HelpWindow::HtmlToText(const std::string& html, std::string& title, std::string& text)
{
    title.clear();
    text.clear();
    bool inTitle = false, skip = false, pre = false;
    size_t i = 0;
    // Brings the line feeds at the end of the text up to `count`, including those already there,
    // so a closing tag followed by an opening one does not double the gap. Trailing blanks go
    // first because they would hide line feeds from the count. An empty text gets none.
    auto newline = [&](int count) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        int have = 0;
        for (size_t k = text.size(); k > 0 && text[k - 1] == '\n'; --k)
            ++have;
        if (!text.empty())
            for (; have < count; ++have)
                text += '\n';
    };
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            size_t end = html.find('>', i);
            // A tag that is never closed ends the conversion; what was gathered so far stays.
            if (end == std::string::npos)
                break;
            std::string tag = Lower(html.substr(i + 1, end - i - 1));
            bool closing = !tag.empty() && tag[0] == '/';
            std::string name = tag.substr(closing ? 1 : 0);
            // Cuts off attributes and a closing slash, so "br/" and "br /" both give "br".
            name = name.substr(0, name.find_first_of(" \t\r\n/"));
            if (name == "title")
                inTitle = !closing;
            else if (name == "style" || name == "script")
                skip = !closing;
            else if (name == "pre")
                pre = !closing;
            if (name == "p" || name == "h1" || name == "h2" || name == "h3" || name == "ul" || name == "ol" ||
                name == "table" || name == "pre" || name == "div")
                newline(2);
            else if (name == "br" || name == "tr")
                newline(1);
            else if (name == "li" && !closing) {
                newline(1);
                // The blank that ends the bullet makes white space after the tag collapse.
                text += "  - ";
            } else if ((name == "td" || name == "th") && !closing)
                text += "  ";
            i = end + 1;
            continue;
        }
        std::string piece(1, c);
        if (c == '&') {
            // An unknown or unterminated entity leaves `piece` as the ampersand, and its letters
            // follow as plain text.
            size_t end = html.find(';', i);
            std::string entity = end == std::string::npos ? std::string() : html.substr(i + 1, end - i - 1);
            static const std::pair<const char*, const char*> kEntities[] = {
                {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
                {"#39", "'"}, {"mdash", "\xE2\x80\x94"}, {"ndash", "\xE2\x80\x93"}, {"hellip", "..."}};
            for (const auto& [name, value] : kEntities)
                if (entity == name) {
                    piece = value;
                    // Stops on the semicolon; the increment below steps past it.
                    i = end;
                    break;
                }
        }
        ++i;
        if (skip)
            continue;
        if (!pre && (piece == "\n" || piece == "\r" || piece == "\t"))
            piece = " ";
        std::string& out = inTitle ? title : text;
        // Outside pre, a run of white space shrinks to one blank, and none is kept at the start of
        // a line. A nbsp is a plain blank by now and shrinks too.
        if (!pre && piece == " " && (out.empty() || out.back() == ' ' || out.back() == '\n'))
            continue;
        out += piece;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
}

void CWin32HelpWindow::ShowTopic(int topic, const std::string& path, HWND beside)
{
    std::ifstream in(path, std::ios::binary);
    std::string title, text;
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        HtmlToText(all.str(), title, text);
    } else {
        text = Format("The help topic %d is not installed (%s).", topic, path.c_str());
    }
    if (title.empty())
        title = "Help";
    m_strTitle = title;
    if (!m_hWnd) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = HelpProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // A system colour index passed as a brush needs 1 added.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kHelpClass;
        RegisterClassW(&wc);
        RECT at = {60, 60, 0, 0};
        if (beside)
            GetWindowRect(beside, &at);
        // With the neighbour's right edge at 700 the window opens at x 708, tops aligned. Later
        // topics do not move it.
        int x = beside ? at.right + 8 : 60, y = at.top;
        m_hWnd = CreateWindowExW(0, kHelpClass, L"Help", WS_OVERLAPPEDWINDOW, x, y, 460, 420, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        m_hText = CreateWindowExW(0, L"EDIT", L"",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                                  0, 0, 100, 100, m_hWnd, nullptr, wc.hInstance, nullptr);
        SendMessageW(m_hText, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
        // Gives the edit its first size; from then on HelpProc keeps it filling the client area.
        RECT client = {};
        GetClientRect(m_hWnd, &client);
        MoveWindow(m_hText, 0, 0, client.right, client.bottom, TRUE);
    }
    // An edit control breaks lines at CR LF, while HtmlToText writes a bare LF.
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    SetWindowTextW(m_hWnd, Widen(title).c_str());
    SetWindowTextW(m_hText, Widen(crlf).c_str());
    // SW_SHOW alone would leave a minimised window minimised.
    ShowWindow(m_hWnd, IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(m_hWnd);
}
