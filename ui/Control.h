#pragma once
// The model of one control of a page, dialog or sheet: what the operator
// sees of it (text, check state, enabled, visible, progress) and nothing
// of how a backend draws it. Every change is reported to the owning window,
// which passes it to its view.
#include <cstdint>
#include <string>

#include "ui/DialogTemplate.h"

class CUiWindow;

// Which part of a control changed (bits, for views that redraw selectively).
enum : unsigned {
    CC_TEXT = 0x01,
    CC_CHECK = 0x02,
    CC_ENABLED = 0x04,
    CC_VISIBLE = 0x08,
    CC_PROGRESS = 0x10,
    CC_DEFAULT = 0x20,
    CC_FOCUS = 0x40,
    CC_SELECTION = 0x80,
    CC_TONE = 0x100,
};

class CControl {
public:
    CControl(CUiWindow& owner, const CControlTemplate& tmpl);
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    int GetDlgCtrlID() const { return m_tmpl.id; }
    EControlKind Kind() const { return m_tmpl.kind; }
    const CControlTemplate& Template() const { return m_tmpl; }
    CUiWindow& Owner() const { return m_owner; }
    bool IsButton() const;  // push, default push, check box, radio button

    void SetWindowText(const std::string& text);
    const std::string& GetWindowText() const { return m_strText; }

    void EnableWindow(bool enable = true);
    bool IsWindowEnabled() const { return m_bEnabled; }
    void ShowWindow(int cmdShow);  // SW_HIDE or any showing command
    bool IsWindowVisible() const { return m_bVisible; }

    // Check boxes and radio buttons: BST_UNCHECKED, BST_CHECKED.
    void SetCheck(int state);
    int GetCheck() const { return m_nCheck; }

    // Progress bars. The range is 16 bits wide (0 to 65535), as the
    // progress control's range request takes it; SetRange32 is the wide form.
    void SetRange(int lower, int upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);  // returns the previous position; clamped to the range
    int GetPos() const { return m_nPos; }

    // Default push button (drawn with the thick frame; Enter presses it).
    void SetDefault(bool isDefault);
    bool IsDefault() const { return m_bDefault; }

    // Edits: selection and focus. Backends show them; the model keeps them.
    void SetSel(int start, int end);
    int SelStart() const { return m_nSelStart; }
    int SelEnd() const { return m_nSelEnd; }
    void SetFocus();

    // Good or bad news (a PASS, a FAIL): views may colour the text.
    void SetTone(EControlTone tone);
    EControlTone Tone() const { return m_eTone; }

private:
    void Changed(unsigned what);

    CUiWindow& m_owner;
    CControlTemplate m_tmpl;
    std::string m_strText;
    bool m_bEnabled;
    bool m_bVisible;
    bool m_bDefault;
    int m_nCheck = 0;  // BST_UNCHECKED
    int m_nLower = 0, m_nUpper = 100, m_nPos = 0;
    int m_nSelStart = 0, m_nSelEnd = 0;
    EControlTone m_eTone = EControlTone::Plain;
};
