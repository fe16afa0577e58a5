#include "ui/win32/Win32Backend.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "ui/PropertySheetEx.h"
#include "ui/win32/Win32ControlsView.h"
#include "ui/win32/Win32DialogWindow.h"
#include "ui/win32/Win32HelpWindow.h"
#include "ui/win32/Win32SheetWindow.h"

#include "platform/WinApi.h"
#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>
// The system's header numbers the Help button 6 (after OK and Apply, which
// a wizard has not); the page model's own number is the one to press.
#undef PSBTN_HELP

namespace {

constexpr UINT kDrainPosted = WM_APP + 1;
constexpr wchar_t kPumpClass[] = L"VorlaneUiPump";

CWin32Backend* g_backend = nullptr;

UINT RealMs(uint32_t ms)
{
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock().RealDuration(ms)).count();
    return static_cast<UINT>(std::clamp<long long>(real, USER_TIMER_MINIMUM, 0x7FFFFFFF));
}

bool IsInput(UINT msg)
{
    return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
           (msg >= WM_NCMOUSEMOVE && msg <= WM_NCXBUTTONDBLCLK);
}

int SysKeyCode(WPARAM vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || (vk >= VK_F1 && vk <= 0x87))
        return static_cast<int>(vk);
    return 0;
}

// Places `w` centred on `on`, or on its screen's work area when `on` is
// null, kept inside that work area.
void CentreWindow(HWND w, HWND on)
{
    RECT r = {}, area = {};
    GetWindowRect(w, &r);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(on ? on : w, MONITOR_DEFAULTTONEAREST), &mi);
    area = mi.rcWork;
    RECT at = area;
    if (on && IsWindowVisible(on) && !IsIconic(on))
        GetWindowRect(on, &at);
    int cx = r.right - r.left, cy = r.bottom - r.top;
    int x = at.left + ((at.right - at.left) - cx) / 2, y = at.top + ((at.bottom - at.top) - cy) / 2;
    x = std::max<int>(area.left, std::min<int>(x, area.right - cx));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - cy));
    SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A message box stands centred on its owner (the system puts it in the
// middle of the screen): the box is moved as it is activated.
HHOOK g_boxHook = nullptr;
HWND g_boxOwner = nullptr;

LRESULT CALLBACK CentreBoxHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        if (g_boxOwner && GetWindow(box, GW_OWNER) == g_boxOwner)
            CentreWindow(box, g_boxOwner);
        if (g_boxHook)
            UnhookWindowsHookEx(g_boxHook);
        g_boxHook = nullptr;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

CWin32Backend::CWin32Backend()
{
    g_backend = this;
    // Dialog units scale with the system font; pixels stay sharp at any DPI.
    SetProcessDPIAware();
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(&CWin32Backend::PumpProc);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kPumpClass;
    RegisterClassW(&wc);
    m_hPump = CreateWindowExW(0, kPumpClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    if ((si.dwFlags & STARTF_USESHOWWINDOW) &&
        (si.wShowWindow == SW_SHOWMINIMIZED || si.wShowWindow == SW_MINIMIZE || si.wShowWindow == SW_SHOWMINNOACTIVE))
        m_nStartupShow = SW_SHOWMINIMIZED;
}

CWin32Backend::~CWin32Backend()
{
    if (HasUiBackend() && &UiBackend() == this)
        SetUiBackend(nullptr);
    for (auto& [window, top] : m_tops)
        if (top->Window())
            DestroyWindow(top->Window());
    m_tops.clear();
    m_pHelp.reset();
    if (m_hPump)
        DestroyWindow(m_hPump);
    g_backend = nullptr;
}

intptr_t __stdcall CWin32Backend::PumpProc(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
    CWin32Backend* self = g_backend;
    if (self && msg == kDrainPosted) {
        self->DrainPosted();
        return 0;
    }
    if (self && msg == WM_TIMER) {
        auto it = self->m_timers.find(wParam);
        // Held during keep-alive waits, as a sleeping thread takes no
        // timer messages; the next period brings the tick.
        if (it != self->m_timers.end() && self->m_nWaiting == 0)
            it->second.first->DispatchTimer(it->second.second);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// --- windows -----------------------------------------------------------------

HWND CWin32Backend::TopHwnd(const CUiWindow& window) const
{
    if (auto it = m_tops.find(&window); it != m_tops.end())
        return it->second->Window();
    if (auto* page = dynamic_cast<const CPropertyPageEx*>(&window); page && page->GetSheet())
        return TopHwnd(*page->GetSheet());
    return nullptr;
}

bool CWin32Backend::Create(CUiWindow& window)
{
    HWND owner = nullptr;
    if (window.GetParent())
        owner = TopHwnd(*window.GetParent());
    if (!owner && TopWindow())
        owner = TopHwnd(*TopWindow());
    std::unique_ptr<CWin32TopWindow> top;
    if (auto* sheet = dynamic_cast<CPropertySheetEx*>(&window))
        top = std::make_unique<CWin32SheetWindow>(*this, *sheet);
    else
        top = std::make_unique<CWin32DialogWindow>(*this, window);
    CWin32TopWindow* t = top.get();
    m_tops[&window] = std::move(top);
    window.BeginModal();
    PushModal(window);
    if (!t->Create(owner)) {
        PopModal(window);
        m_tops.erase(&window);
        return false;
    }
    t->DisableOwner();
    window.EnsureCreated();
    if (m_tops.count(&window))
        t->AddSystemMenu();  // entries come from OnInitDialog
    if (!window.Icon().empty() && CUiWindow::IsAlive(&window) && m_tops.count(&window))
        t->ApplyIcon();
    if (m_tops.count(&window))
        Show(window, t->Window());
    return true;
}

void CWin32Backend::Show(CUiWindow& window, HWND hwnd)
{
    // A window hidden by its OnInitDialog is shown all the same, as a
    // dialog's modal loop does once it goes idle.
    int show = window.ShowState();
    if (!m_bShownOne) {
        m_bShownOne = true;
        if (m_nStartupShow == SW_SHOWMINIMIZED || m_nStartupShow == SW_MINIMIZE)
            show = SW_SHOWMINIMIZED;
    }
    // The wizard opens centred on its screen; a dialog centred on its owner.
    HWND owner = GetWindow(hwnd, GW_OWNER);
    CentreWindow(hwnd, owner && IsWindowVisible(owner) ? owner : nullptr);
    if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE) {
        ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    } else {
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
    }
    UpdateWindow(hwnd);
}

int CWin32Backend::RunModal(CUiWindow& window)
{
    if (!Create(window))
        return -1;
    bool destroyed = false;
    m_loops[&window] = {&destroyed};
    MSG msg;
    while (!destroyed && !window.IsEnded()) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0)
            break;
        if (!PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (destroyed)
        return -1;
    m_loops.erase(&window);
    int result = window.IsEnded() ? window.ModalResult() : -1;
    Close(window);
    return result;
}

bool CWin32Backend::PreTranslate(MSG& msg)
{
    if (m_pHelp && m_pHelp->PreTranslate(msg))
        return true;
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    CWin32TopWindow* top = nullptr;
    for (auto& [window, t] : m_tops)
        if (t->Window() == root)
            top = t.get();
    if (!top)
        return false;
    CWin32SheetWindow* sheet = top->AsSheet();
    // No window has the keyboard (the system took it from a control that
    // went away): it goes back to the page before the key is read.
    if ((msg.message == WM_KEYDOWN || (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 29)))) &&
        !GetFocus() && sheet && root == top->Window()) {
        sheet->FocusIntoPage();
        if (GetFocus() && msg.message == WM_SYSKEYDOWN) {
            msg.message = WM_KEYDOWN;
            msg.hwnd = GetFocus();
        }
    }
    if (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 30))) {
        if (int vk = SysKeyCode(msg.wParam)) {
            CWin32ControlsView* page = sheet ? sheet->ActivePageView() : nullptr;
            if (page && page->HoldsFocus() && page->Model().PreTranslateSysKey(vk))
                return true;
            if (top->Model().PreTranslateSysKey(vk))
                return true;
        }
    }
    bool plainKey = msg.message == WM_KEYDOWN ||
                    (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 29)));  // no focus: no Alt
    // F1 on a sheet: its Help, as the button (dialogs have no help).
    if (plainKey && msg.wParam == VK_F1 && sheet && !(GetKeyState(VK_CONTROL) & 0x8000) &&
        !(GetKeyState(VK_SHIFT) & 0x8000)) {
        if (m_nWaiting == 0)
            sheet->Sheet()->PressButton(PSBTN_HELP);
        return true;
    }
    // Enter on a push button that has the keyboard presses that button
    // (Help, Retry, Cancel), not the default one: what Windows users expect.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && !(GetKeyState(VK_MENU) & 0x8000)) {
        HWND focus = GetFocus();
        if (focus && IsChild(root, focus) && IsWindowVisible(focus) && IsWindowEnabled(focus) &&
            (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            SendMessageW(GetParent(focus), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                         reinterpret_cast<LPARAM>(focus));
            return true;
        }
    }
    if (sheet)
        return SendMessageW(root, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg)) != 0;
    return IsDialogMessageW(root, &msg) != 0;
}

void CWin32Backend::WindowEnded(CUiWindow& window)
{
    (void)window;
    PostMessageW(m_hPump, WM_NULL, 0, 0);  // the modal loop looks again
}

void CWin32Backend::Close(CUiWindow& window)
{
    auto it = m_tops.find(&window);
    if (it == m_tops.end())
        return;
    std::unique_ptr<CWin32TopWindow> top = std::move(it->second);
    m_tops.erase(it);
    PopModal(window);
    if (top->Owner()) {
        top->RestoreOwner();
        SetForegroundWindow(top->Owner());
    }
    top->DetachModel();
    if (top->Window())
        DestroyWindow(top->Window());
    window.MarkDestroyed();
}

void CWin32Backend::WindowDestroyed(CUiWindow& window)
{
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.first == &window) {
            ::KillTimer(m_hPump, it->first);
            m_timerIds.erase(std::make_pair(static_cast<const CUiWindow*>(&window), it->second.second));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    auto it = m_tops.find(&window);
    if (it == m_tops.end())
        return;
    // The model goes away under an open window: the window goes with it.
    std::unique_ptr<CWin32TopWindow> top = std::move(it->second);
    m_tops.erase(it);
    if (auto loop = m_loops.find(&window); loop != m_loops.end()) {
        *loop->second.destroyed = true;
        m_loops.erase(loop);
    }
    PopModal(window);
    top->RestoreOwner();
    if (top->Window())
        DestroyWindow(top->Window());
}

// --- timers ------------------------------------------------------------------

void CWin32Backend::SetTimer(CUiWindow& window, unsigned id, uint32_t ms)
{
    auto key = std::make_pair(static_cast<const CUiWindow*>(&window), id);
    uintptr_t& native = m_timerIds[key];
    if (!native) {
        native = m_nNextTimer++;
        m_timers[native] = {&window, id};
    }
    ::SetTimer(m_hPump, native, RealMs(std::max<uint32_t>(ms, 10)), nullptr);
}

void CWin32Backend::KillTimer(CUiWindow& window, unsigned id)
{
    auto it = m_timerIds.find(std::make_pair(static_cast<const CUiWindow*>(&window), id));
    if (it == m_timerIds.end())
        return;
    ::KillTimer(m_hPump, it->second);
    m_timers.erase(it->second);
    m_timerIds.erase(it);
}

// --- services ----------------------------------------------------------------

int CWin32Backend::MessageBox(const CMessageBoxInfo& info)
{
    if (m_answerer) {
        int answer = m_answerer(info);
        return info.Allows(answer) ? answer : info.CancelAnswer();
    }
    HWND owner = info.owner ? TopHwnd(*info.owner) : nullptr;
    if (!owner && TopWindow())
        owner = TopHwnd(*TopWindow());
    for (auto& [window, top] : m_tops)
        if (CWin32SheetWindow* sheet = top->AsSheet(); sheet && top->Window() == owner)
            sheet->ShowPendingPage();
    UINT flags = info.flags & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK);
    // A box that names no icon carries the one of its kind, as the Linux
    // window does: a question asks, a notice informs.
    if (info.Icon() == 0)
        flags |= info.Buttons() == MB_YESNO || info.Buttons() == MB_YESNOCANCEL ? MB_ICONQUESTION : MB_ICONINFORMATION;
    if (!owner)
        flags |= MB_TASKMODAL | MB_SETFOREGROUND;
    HWND focus = GetFocus();
    if (owner && !g_boxHook) {
        g_boxOwner = owner;
        g_boxHook = SetWindowsHookExW(WH_CBT, CentreBoxHook, nullptr, GetCurrentThreadId());
    }
    int answer = MessageBoxW(owner, Widen(info.text).c_str(), Widen(info.caption).c_str(), flags);
    if (g_boxHook) {  // the box never became active
        UnhookWindowsHookEx(g_boxHook);
        g_boxHook = nullptr;
    }
    // The keyboard goes back where it was (a window manager may leave the
    // focus nowhere once the box is gone).
    if (owner && IsWindow(owner)) {
        SetForegroundWindow(owner);
        if (focus && IsWindow(focus) && IsWindowVisible(focus) && IsWindowEnabled(focus))
            SetFocus(focus);
    }
    return info.Allows(answer) ? answer : info.CancelAnswer();
}

bool CWin32Backend::SetWaitCursorIfBusy()
{
    if (m_nWaitCursor == 0)
        return false;
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    return true;
}

void CWin32Backend::BeginWaitCursor()
{
    if (m_nWaitCursor++ == 0)
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
}

void CWin32Backend::EndWaitCursor()
{
    if (m_nWaitCursor == 0)
        return;
    if (--m_nWaitCursor == 0)
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
}

void CWin32Backend::NoteCloseDuringWait(const CUiWindow& window)
{
    if (m_pWaitWindow != &window)
        return;
    m_bCloseDuringWait = true;
    if (auto it = m_tops.find(&window); it != m_tops.end() && it->second->AsSheet())
        it->second->AsSheet()->NoteCancelDuringWait();
}

void CWin32Backend::WaitKeepingEventLoop(uint32_t ms)
{
    ++m_nWaiting;
    bool outer = m_nWaiting == 1;
    CUiWindow* window = TopWindow();
    CWin32SheetWindow* sheetTop = nullptr;
    if (auto it = window ? m_tops.find(window) : m_tops.end(); it != m_tops.end())
        sheetTop = it->second->AsSheet();
    if (outer) {
        m_pWaitWindow = window;
        m_bCloseDuringWait = false;
        if (sheetTop)
            sheetTop->BeginWait(ms);
    }
    if (dynamic_cast<CManualClock*>(&Clock())) {
        Sleep(ms);  // a manual clock moves at once
    } else {
        HWND waiting = window ? TopHwnd(*window) : nullptr;
        uint32_t end = GetTickCount() + ms;
        while (!TickReached(GetTickCount(), end)) {
            uint32_t left = end - GetTickCount();
            if (sheetTop && outer)
                sheetTop->UpdateWait(left);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(RealMs(left), 20), QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                if (IsInput(msg.message)) {
                    // Input is ignored; a cancel is noticed and taken when the wait ends.
                    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
                    bool cancel = root == waiting && ((msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) ||
                                                      (msg.message == WM_LBUTTONUP &&
                                                       GetDlgCtrlID(msg.hwnd) == IDCANCEL));
                    if (cancel && window)
                        NoteCloseDuringWait(*window);
                    continue;
                }
                if (msg.message == WM_TIMER && msg.hwnd == m_hPump)
                    continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    if (outer) {
        if (sheetTop && m_tops.count(window) && m_tops[window].get() == sheetTop)
            sheetTop->EndWait();
        if (m_bCloseDuringWait && window && CUiWindow::IsAlive(window) && m_tops.count(window))
            window->PostCloseRequest();  // after the handler that waited
        m_bCloseDuringWait = false;
        m_pWaitWindow = nullptr;
    }
    --m_nWaiting;
    PostMessageW(m_hPump, kDrainPosted, 0, 0);
}

void CWin32Backend::ShowHelp(int topic)
{
    if (!m_pHelp)
        m_pHelp = std::make_unique<CWin32HelpWindow>();
    HWND beside = TopWindow() ? TopHwnd(*TopWindow()) : nullptr;
    m_pHelp->ShowTopic(topic, HelpTopicPath(topic), beside);
}

bool CWin32Backend::OpenDocument(const std::string& path)
{
    auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", Widen(path).c_str(), nullptr, nullptr,
                                                      SW_SHOWNORMAL));
    return rc > 32;
}

void CWin32Backend::Beep(unsigned frequency, unsigned ms)
{
    // The system's tone blocks its caller: it sounds on a thread of its own.
    std::thread([frequency, ms] { ::Beep(frequency, ms); }).detach();
}

void CWin32Backend::BringToFront()
{
    CUiWindow* window = TopWindow();
    HWND hwnd = window ? TopHwnd(*window) : nullptr;
    if (!hwnd)
        return;
    if (IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    else if (!IsWindowVisible(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
}

void CWin32Backend::WakeForPosted()
{
    PostMessageW(m_hPump, kDrainPosted, 0, 0);
}

void CWin32Backend::SetMessageBoxAnswerer(std::function<int(const CMessageBoxInfo&)> answerer)
{
    m_answerer = std::move(answerer);
}
