#include "ui/win32/Win32TopWindow.h"

#include "ui/UiWindow.h"
#include "ui/win32/Win32Bitmap.h"

#include "platform/WinApi.h"

CWin32TopWindow::CWin32TopWindow(CWin32Backend& backend, CUiWindow& model) : m_backend(backend), m_model(model) {}

CWin32TopWindow::~CWin32TopWindow()
{
    if (m_hIcon)
        DestroyIcon(m_hIcon);
}

void CWin32TopWindow::DisableOwner()
{
    if (!m_hOwner)
        return;
    m_bOwnerWasEnabled = IsWindowEnabled(m_hOwner) != FALSE;
    EnableWindow(m_hOwner, FALSE);
}

void CWin32TopWindow::RestoreOwner()
{
    if (m_hOwner)
        EnableWindow(m_hOwner, m_bOwnerWasEnabled);
}

void CWin32TopWindow::AddSystemMenu()
{
    if (m_model.SystemMenu().empty())
        return;
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    if (!menu)
        return;
    for (const auto& [id, text] : m_model.SystemMenu()) {
        if (text.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING, id, Widen(text).c_str());
    }
}

void CWin32TopWindow::ApplyIcon()
{
    m_hIcon = LoadWin32Icon(m_model.Icon(), 32);
    if (m_hIcon) {
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
}
