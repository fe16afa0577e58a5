#pragma once
// The help window: a top-level window of its own beside the wizard (no
// owner, so it stays usable while the wizard runs a step or shows a box),
// showing an HTML topic formatted in a rich edit control: headings, lists,
// bold and code, and links between topics that open in the same window.
// Tab selects the next link and Enter follows it; Back (Alt+Left,
// Backspace) goes to the topic before, Close and Esc hide it.
#include <string>
#include <vector>

struct HWND__;
struct tagMSG;

class CWin32HelpWindow {
public:
    CWin32HelpWindow() = default;
    ~CWin32HelpWindow();
    CWin32HelpWindow(const CWin32HelpWindow&) = delete;
    CWin32HelpWindow& operator=(const CWin32HelpWindow&) = delete;

    // Shows the topic's file (`beside`: the window to stand next to when it
    // first opens); a missing file says so in the window.
    void ShowTopic(int topic, const std::string& path, HWND__* beside);
    HWND__* Window() const { return m_hWnd; }
    const std::string& Title() const { return m_strTitle; }
    // Keys for the help window (Esc, Alt+Left, Tab); true when used.
    bool PreTranslate(tagMSG& msg);

    // A topic as text with its formatting: the title, the text (paragraphs
    // end in '\n') and the spans that are headings, bold, code, list items
    // and links.
    enum ESpan { SPAN_H1, SPAN_H2, SPAN_BOLD, SPAN_CODE, SPAN_ITEM, SPAN_LINK };
    struct CSpan {
        ESpan kind;
        size_t begin, end;  // characters of the text (UTF-16 units)
        std::string href;   // links
    };
    struct CTopicText {
        std::string title;
        std::wstring text;
        std::vector<CSpan> spans;
    };
    static CTopicText ParseTopic(const std::string& html);

private:
    void Create(HWND__* beside);
    void Show(const std::string& path, bool remember);
    void Layout();
    void FollowLink(long position);
    void Back();
    static intptr_t __stdcall Proc(HWND__* hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam);

    HWND__* m_hWnd = nullptr;
    HWND__* m_hText = nullptr;
    HWND__* m_hBack = nullptr;
    HWND__* m_hClose = nullptr;
    std::string m_strTitle;
    std::string m_strPath;                // the topic shown
    std::vector<std::string> m_history;  // topics before it
    std::vector<CSpan> m_spans;
};
