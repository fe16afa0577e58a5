#pragma once
// Dialog data exchange: moves values between a window's members and its
// controls in either direction, as DoDataExchange lists them.
#include <string>

class CControl;
class CUiWindow;

class CDataExchange {
public:
    CDataExchange(CUiWindow* window, bool saveAndValidate)
        : m_pDlgWnd(window), m_bSaveAndValidate(saveAndValidate) {}

    CUiWindow* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: controls -> members

    // A validation failed: UpdateData returns false.
    void Fail() { m_bFailed = true; }
    bool Failed() const { return m_bFailed; }

private:
    bool m_bFailed = false;
};

// Check box state (BST_ values) <-> value.
void DDX_Check(CDataExchange* pDX, int id, int& value);
// Radio group that starts at `firstId`: index of the checked button, -1 if none.
void DDX_Radio(CDataExchange* pDX, int firstId, int& value);
// Control text <-> value.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// Binds a member to the control (both directions alike).
void DDX_Control(CDataExchange* pDX, int id, CControl*& control);
