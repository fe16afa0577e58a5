#pragma once
// The help window: a top-level window of its own beside the wizard (no
// owner, so it stays usable while the wizard runs a step or shows a box),
// showing an HTML topic as text.
#include <string>

struct HWND__;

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

    // The topic's title and its text with the markup taken out.
    static void HtmlToText(const std::string& html, std::string& title, std::string& text);

private:
    HWND__* m_hWnd = nullptr;
    HWND__* m_hText = nullptr;
    std::string m_strTitle;
};
