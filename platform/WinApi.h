#pragma once
// The Win32 API for the Windows side of the platform layer (only *Win.cpp
// files include this). Macros of windows.h that would rename our own
// functions and methods (FindResource, SendMessage, MessageBox, ...) are
// removed again, and the two clock functions it would clash with are kept
// under other names: ours go through the platform clock.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define GetTickCount Win32GetTickCount
#define Sleep Win32Sleep
#include <windows.h>
#undef GetTickCount
#undef Sleep
#undef FindResource
#undef SendMessage
#undef PostMessage
#undef MessageBox
#undef CreateEvent
#undef CreateMutex
#undef CreateFile
#undef CreateProcess
#undef GetObject
#undef LoadString
#undef DrawText
#undef GetMessage
#undef RegisterWindowMessage
#undef SetWindowText
#undef GetWindowText
#undef CreateDialog
#undef DialogBox
#undef GetUserName
#undef Yield

// Names our own enumerations also use (wait and open results).
constexpr DWORD kWin32WaitFailed = WAIT_FAILED;
constexpr DWORD kWin32WaitTimeout = WAIT_TIMEOUT;
constexpr DWORD kWin32OpenExisting = OPEN_EXISTING;
#undef WAIT_FAILED
#undef WAIT_TIMEOUT
#undef OPEN_EXISTING

#include <string>

// UTF-8 in our strings, UTF-16 at the API.
inline std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's text for an error code, on one line.
inline std::string Win32ErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? Narrow(std::wstring(buffer, n)) : std::string();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}
