#include "ui/Control.h"

#include <algorithm>

#include "ui/UiDefs.h"
#include "ui/UiWindow.h"

CControl::CControl(CUiWindow& owner, const CControlTemplate& tmpl)
    : m_owner(owner),
      m_tmpl(tmpl),
      m_strText(tmpl.text),
      m_bEnabled(!(tmpl.style & CS_DISABLED)),
      m_bVisible(!(tmpl.style & CS_HIDDEN)),
      m_bDefault(tmpl.kind == EControlKind::DefPushButton)
{
}

bool CControl::IsButton() const
{
    switch (m_tmpl.kind) {
    case EControlKind::PushButton:
    case EControlKind::DefPushButton:
    case EControlKind::CheckBox:
    case EControlKind::RadioButton:
        return true;
    default:
        return false;
    }
}

void CControl::Changed(unsigned what)
{
    m_owner.NotifyControlChanged(*this, what);
}

void CControl::SetWindowText(const std::string& text)
{
    if (text == m_strText)
        return;
    m_strText = text;
    Changed(CC_TEXT);
}

void CControl::EnableWindow(bool enable)
{
    if (enable == m_bEnabled)
        return;
    m_bEnabled = enable;
    Changed(CC_ENABLED);
}

void CControl::ShowWindow(int cmdShow)
{
    bool visible = cmdShow != SW_HIDE;
    if (visible == m_bVisible)
        return;
    m_bVisible = visible;
    Changed(CC_VISIBLE);
}

void CControl::SetCheck(int state)
{
    if (state == m_nCheck)
        return;
    m_nCheck = state;
    Changed(CC_CHECK);
}

void CControl::SetRange(int lower, int upper)
{
    SetRange32(lower & 0xFFFF, upper & 0xFFFF);
}

void CControl::SetRange32(int lower, int upper)
{
    m_nLower = lower;
    m_nUpper = upper;
    if (m_nUpper >= m_nLower)
        m_nPos = std::clamp(m_nPos, m_nLower, m_nUpper);
    Changed(CC_PROGRESS);
}

void CControl::GetRange(int& lower, int& upper) const
{
    lower = m_nLower;
    upper = m_nUpper;
}

int CControl::SetPos(int pos)
{
    int old = m_nPos;
    if (m_nUpper >= m_nLower)
        pos = std::clamp(pos, m_nLower, m_nUpper);
    if (pos != m_nPos) {
        m_nPos = pos;
        Changed(CC_PROGRESS);
    }
    return old;
}

void CControl::SetDefault(bool isDefault)
{
    if (isDefault == m_bDefault)
        return;
    m_bDefault = isDefault;
    Changed(CC_DEFAULT);
}

void CControl::SetSel(int start, int end)
{
    int len = static_cast<int>(m_strText.size());
    if (end < 0 || end > len)
        end = len;
    start = std::clamp(start, 0, end);
    m_nSelStart = start;
    m_nSelEnd = end;
    Changed(CC_SELECTION);
}

void CControl::SetFocus()
{
    Changed(CC_FOCUS);
}

void CControl::SetTone(EControlTone tone)
{
    if (tone == m_eTone)
        return;
    m_eTone = tone;
    Changed(CC_TONE);
}
