#pragma once
// One message box as the page asked for it: text, caption and the MB_ flags
// (buttons, icon, default button), with the answers it allows.
#include <string>
#include <vector>

class CUiWindow;

struct CMessageBoxInfo {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    const CUiWindow* owner = nullptr;  // null for a box without owner window

    unsigned Buttons() const;                // MB_OK, MB_OKCANCEL, MB_YESNO, ...
    unsigned Icon() const;                   // MB_ICON... or 0
    std::vector<int> Answers() const;        // IDOK, IDCANCEL, IDYES, IDNO in button order
    int DefaultAnswer() const;               // the answer of the default button
    int CancelAnswer() const;                // what Escape or the close box answers
    bool Allows(int answer) const;
};
