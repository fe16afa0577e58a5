/*
 * Runs sheets and dialogs in memory, with a driver in the operator's place. Open puts a window on
 * the modal stack, gives it a view that reports to the observers, and creates it; Pump then runs
 * posted work, closes ended windows and fires timers until its condition holds. On a manual clock
 * Pump itself moves the time on to the next timer or limit. Clicks and keys call the handlers a
 * user would reach and then run the posted work. The first call to Fail sets an error that stops
 * the loops and makes later modal runs return -1.
 */
#include "ui/headless/HeadlessBackend.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "platform/Clock.h"
#include "platform/Format.h"
#include "ui/Dialog.h"
#include "ui/PropertySheetEx.h"
#include "ui/UiWindowView.h"
#include "ui/headless/HeadlessObserver.h"

namespace {

constexpr uint32_t kMinTimerPeriod = 10;           // ms, as the system clamps it
constexpr uint32_t kSliceMs = 20;                  // ms: a caller's predicate is looked at this often
constexpr uint32_t kIdleLookMs = 1000;             // ms: the longest wait with no timer running
constexpr uint32_t kManualRunLimit = 3600u * 1000;  // ms of clock time for an open-ended run

CManualClock* ManualClock()
{
    return dynamic_cast<CManualClock*>(&Clock());
}

bool Due(uint32_t due, uint32_t now)
{
    // The signed difference keeps the order right when the tick count wraps: due 5 and now
    // 0xFFFFFFFE give 7, not yet due, while a plain comparison would fire the timer at once.
    return static_cast<int32_t>(due - now) <= 0;
}

class CHeadlessView : public CUiWindowView {
public:
    CHeadlessView(CHeadlessBackend& backend, CUiWindow& window) : m_backend(backend), m_window(window) {}
    void ControlChanged(CControl& control, unsigned what) override
    {
        m_backend.NotifyControlChanged(m_window, control, what);
    }
    void PageCreated(CPropertyPageEx& page) override { m_backend.AttachView(page); }
    void ActivePageChanged(CPropertyPageEx* page) override
    {
        if (page)
            m_backend.NotifyPageActivated(static_cast<CPropertySheetEx&>(m_window), *page);
    }

private:
    CHeadlessBackend& m_backend;
    CUiWindow& m_window;
};

// The character after '&' in a button text, upper case; 0 when none.
int Mnemonic(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            // A doubled '&' is a literal one and is skipped whole: "R&&D &Next" gives 'N'.
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            return std::toupper(static_cast<unsigned char>(text[i + 1]));
        }
    }
    return 0;
}

}  // namespace

CHeadlessBackend::CHeadlessBackend() = default;

CHeadlessBackend::~CHeadlessBackend()
{
    if (HasUiBackend() && &UiBackend() == this)
        SetUiBackend(nullptr);
    // Windows may be dead or carry another view by now, so just the living ones that still point
    // at a view of ours are cut loose.
    for (auto& [window, view] : m_views)
        if (CUiWindow::IsAlive(window) && window->View() == view.get())
            window->SetView(nullptr);
}

// --- windows -----------------------------------------------------------------

void CHeadlessBackend::AttachView(CUiWindow& window)
{
    auto view = std::make_unique<CHeadlessView>(*this, window);
    window.SetView(view.get());
    m_views[&window] = std::move(view);
}

void CHeadlessBackend::DetachView(CUiWindow& window)
{
    auto it = m_views.find(&window);
    if (it == m_views.end())
        return;
    if (window.View() == it->second.get())
        window.SetView(nullptr);
    m_views.erase(it);
}

void CHeadlessBackend::Open(CUiWindow& window)
{
    window.BeginModal();
    PushModal(window);
    // The view goes on before EnsureCreated, so that changes made in OnInitDialog are observed;
    // the observers hear of the window itself before those changes.
    AttachView(window);
    for (CHeadlessObserver* o : m_observers)
        o->WindowOpened(window);
    window.EnsureCreated();
}

void CHeadlessBackend::Create(CUiWindow& window)
{
    Open(window);
    ProcessPosted();
}

int CHeadlessBackend::RunModal(CUiWindow& window)
{
    if (HasError())
        return -1;
    Open(window);
    // The driver works the dialog right here, before the loop, and may end it; a dialog that ended
    // itself while opening is not driven. With no driver, a manual clock makes this an error,
    // while on another clock the loop runs until something ends the dialog.
    if (auto* dialog = dynamic_cast<CDialog*>(&window); dialog && !window.IsEnded()) {
        if (m_dialogDriver)
            m_dialogDriver(*dialog);
        else if (ManualClock())
            Fail(Format("dialog %d \"%s\" opened with no dialog driver to work it", window.Template().id,
                        window.GetWindowText().c_str()));
    }
    Pump([&window] { return window.IsEnded(); }, false, 0, false);
    if (!window.IsEnded())
        window.EndDialog(-1);
    int result = window.ModalResult();
    FinalizeEnded();
    return result;
}

void CHeadlessBackend::WindowEnded(CUiWindow& window)
{
    // EndDialog may be called more than once before the window is closed: it is queued once, and
    // the last result counts.
    if (std::find(m_ended.begin(), m_ended.end(), &window) == m_ended.end())
        m_ended.push_back(&window);
}

void CHeadlessBackend::FinalizeEnded()
{
    while (!m_ended.empty()) {
        CUiWindow* window = m_ended.front();
        // Taken off the list before the observers and MarkDestroyed run, since either may end or
        // destroy windows and so change m_ended.
        m_ended.erase(m_ended.begin());
        for (CHeadlessObserver* o : m_observers)
            o->WindowClosed(*window, window->ModalResult());
        PopModal(*window);
        window->MarkDestroyed();
    }
}

void CHeadlessBackend::WindowDestroyed(CUiWindow& window)
{
    // Reached from MarkDestroyed and again from the window's destructor, so a call that finds
    // nothing to remove must do no harm. A timer left here would make Pump call a dead window.
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [&](const CTimer& t) { return t.window == &window; }),
                   m_timers.end());
    m_ended.erase(std::remove(m_ended.begin(), m_ended.end(), &window), m_ended.end());
    DetachView(window);
}

// --- timers ------------------------------------------------------------------

void CHeadlessBackend::SetTimer(CUiWindow& window, unsigned id, uint32_t ms)
{
    // A period of 0 becomes 10 ms; without a lower bound Pump would find such a timer due again on
    // each turn and would not move the clock.
    ms = std::max(ms, kMinTimerPeriod);
    uint32_t due = GetTickCount() + ms;
    // Setting a timer that already runs restarts it with the new period and its old sequence
    // number, rather than adding a second one with the same id.
    for (CTimer& t : m_timers)
        if (t.window == &window && t.id == id) {
            t.period = ms;
            t.due = due;
            return;
        }
    m_timers.push_back({&window, id, ms, due, m_nTimerSeq++});
}

void CHeadlessBackend::KillTimer(CUiWindow& window, unsigned id)
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [&](const CTimer& t) { return t.window == &window && t.id == id; }),
                   m_timers.end());
}

std::vector<unsigned> CHeadlessBackend::ActiveTimers(const CUiWindow& window) const
{
    std::vector<unsigned> ids;
    for (const CTimer& t : m_timers)
        if (t.window == &window)
            ids.push_back(t.id);
    return ids;
}

CHeadlessBackend::CTimer* CHeadlessBackend::NextTimer()
{
    CTimer* best = nullptr;
    for (CTimer& t : m_timers) {
        // Earliest due time first, by signed difference as in Due; timers due at the same tick go
        // in the order they were first set.
        if (!best || static_cast<int32_t>(t.due - best->due) < 0 ||
            (t.due == best->due && t.seq < best->seq))
            best = &t;
    }
    return best;
}

// --- the loop ----------------------------------------------------------------

bool CHeadlessBackend::ProcessPosted()
{
    DrainPosted();
    FinalizeEnded();
    return !HasError();
}

// One turn handles posted work, then ended windows, the error check, the condition, and at most
// one timer; time passes when none of these had anything to do. The condition is therefore looked
// at again after each timer handler. Without a condition, the result tells whether the time ran
// out with no error.
bool CHeadlessBackend::Pump(const std::function<bool()>& done, bool limited, uint32_t limitMs, bool pollDone)
{
    const uint32_t start = GetTickCount();
    const bool openEnded = !limited;
    if (openEnded && ManualClock()) {
        // An open-ended run on a clock that only we move would never end
        // if nothing ends it: stop it with an error instead.
        limited = true;
        limitMs = kManualRunLimit;
    }
    for (;;) {
        DrainPosted();
        FinalizeEnded();
        if (HasError())
            return false;
        if (done && done())
            return true;
        uint32_t now = GetTickCount();
        CTimer* timer = NextTimer();
        if (timer && Due(timer->due, now)) {
            CUiWindow* window = timer->window;
            unsigned id = timer->id;
            // Rearmed before the handler runs, because the handler may kill this timer or set
            // others, which can leave the pointer invalid. Missed periods are not made up: a 100
            // ms timer due at 1000 but reached at 1250 fires once and is next due at 1350.
            timer->due = now + timer->period;
            window->DispatchTimer(id);
            continue;
        }
        uint32_t elapsed = now - start;
        if (limited && elapsed >= limitMs) {
            // Just the hour set above is an error; a limit given by the caller ends quietly, with
            // a last look at the condition.
            if (done && openEnded && ManualClock())
                Fail("the modal run went on for an hour of clock time and nothing ended it");
            return done ? done() : !HasError();
        }
        CManualClock* manual = ManualClock();
        bool hasTarget = timer != nullptr || limited;
        uint32_t target = 0;
        if (timer)
            target = timer->due;
        // Stops at whichever comes first. With start 1000 and limit 500, a timer due at 1300 makes
        // the target 1300; one due at 1700 makes it 1500.
        if (limited && (!timer || static_cast<int32_t>((start + limitMs) - target) < 0))
            target = start + limitMs;
        if (manual) {
            // With no timer the clock would jump straight to the hour limit, so the dead run is
            // reported now.
            if (!timer && done && openEnded) {
                Fail("the modal loop has nothing left to do: no timer runs and nothing is posted");
                return false;
            }
            if (m_pacing.count() > 0)
                std::this_thread::sleep_for(m_pacing);
            // Another thread may have posted during the pause; that work runs before time moves
            // on.
            if (!PostedQueue().Empty())
                continue;
            manual->Advance(target - now);
            continue;
        }
        // Only a caller's predicate can change behind the loop's back (a
        // window ends by a timer or posted work, which wake the wait): the
        // loop sleeps until its next timer otherwise.
        uint32_t wait = hasTarget ? target - now : kIdleLookMs;
        if (pollDone)
            wait = std::min(wait, kSliceMs);
        else
            wait = std::min(wait, kIdleLookMs);
        PostedQueue().WaitFor(Clock().RealDuration(wait));
    }
}

bool CHeadlessBackend::RunFor(uint32_t ms)
{
    return Pump(nullptr, true, ms, false);
}

bool CHeadlessBackend::RunUntil(const std::function<bool()>& done, uint32_t limitMs)
{
    return Pump(done, true, limitMs, true);
}

void CHeadlessBackend::Fail(const std::string& text)
{
    if (!m_strError.empty())
        return;
    m_strError = text;
    for (CHeadlessObserver* o : m_observers)
        o->Error(text);
}

// --- services ----------------------------------------------------------------

int CHeadlessBackend::MessageBox(const CMessageBoxInfo& info)
{
    CMessageBoxRecord rec;
    rec.info = info;
    // The box counts as cancelled unless the answerer names one of its buttons; after an error the
    // answerer is not asked at all. The box is recorded in each case.
    rec.answer = info.CancelAnswer();
    if (!HasError()) {
        if (!m_answerer) {
            Fail(Format("message box with nobody to answer it: \"%s\"", info.text.c_str()));
        } else {
            int answer = m_answerer(info);
            if (info.Allows(answer)) {
                rec.answer = answer;
                rec.answered = true;
            } else {
                Fail(Format("answer %d is not a button of the message box \"%s\"", answer, info.text.c_str()));
            }
        }
    }
    m_boxes.push_back(rec);
    for (CHeadlessObserver* o : m_observers)
        o->MessageBoxShown(info, rec.answer);
    return rec.answer;
}

void CHeadlessBackend::EndWaitCursor()
{
    if (m_nWaitCursor > 0)
        --m_nWaitCursor;
}

void CHeadlessBackend::WaitKeepingEventLoop(uint32_t ms)
{
    // Nothing to repaint here; what matters is that no input, timer or
    // posted request is handled meanwhile, as on the screen.
    for (CHeadlessObserver* o : m_observers)
        o->Waiting(ms);
    // While this is above zero, Click, SendSysKey and PressEscape refuse input; a count rather
    // than a flag lets waits nest.
    ++m_nWaiting;
    Sleep(ms);
    --m_nWaiting;
}

void CHeadlessBackend::ShowHelp(int topic)
{
    m_help.push_back(topic);
    std::string path = HelpTopicPath(topic);
    for (CHeadlessObserver* o : m_observers)
        o->HelpShown(topic, path);
}

bool CHeadlessBackend::OpenDocument(const std::string& path)
{
    // No desktop here: the request is kept for the driver to see.
    m_opened.push_back(path);
    return true;
}

void CHeadlessBackend::Beep(unsigned frequency, unsigned ms)
{
    m_tones.push_back({frequency, ms});
}

void CHeadlessBackend::BringToFront()
{
    ++m_nBringToFront;
    for (CUiWindow* w : ModalStack()) {
        int s = w->ShowState();
        if (s == SW_HIDE || s == SW_MINIMIZE || s == SW_SHOWMINIMIZED)
            w->ShowWindow(SW_RESTORE);
    }
}

// --- operator actions ----------------------------------------------------------

bool CHeadlessBackend::Click(int id)
{
    CUiWindow* top = Top();
    return top ? Click(*top, id) : false;
}

bool CHeadlessBackend::Click(CUiWindow& window, int id)
{
    if (m_nWaiting > 0)
        return false;
    bool clicked = window.UserClicked(id);
    ProcessPosted();
    return clicked;
}

bool CHeadlessBackend::SetCheck(int id, int state)
{
    CControlState s = ButtonState(id);
    if (!s.exists)
        return false;
    // Already right means no click and so no command. Otherwise one click is made and the state
    // read back: unchecking a checked radio button leaves it checked, so the result is false.
    if (s.check == state)
        return true;
    return Click(id) && ButtonState(id).check == state;
}

bool CHeadlessBackend::TypeText(int id, const std::string& text)
{
    CUiWindow* top = Top();
    if (!top)
        return false;
    CControl* c = top->GetDlgItem(id);
    if (!c)
        if (auto* sheet = dynamic_cast<CPropertySheetEx*>(top); sheet && sheet->GetActivePage())
            c = sheet->GetActivePage()->GetDlgItem(id);
    if (!c || c->Kind() != EControlKind::Edit || !c->IsWindowEnabled() || !c->IsWindowVisible())
        return false;
    c->SetWindowText(text);
    return true;
}

bool CHeadlessBackend::SendSysKey(int key, bool focusInPage)
{
    CUiWindow* top = Top();
    if (!top || m_nWaiting > 0)
        return false;
    auto* sheet = dynamic_cast<CPropertySheetEx*>(top);
    CUiWindow* inner = sheet ? sheet->GetActivePage() : top;
    bool consumed = false;
    // The page is asked first, then the sheet. A key neither consumes gets its built-in meaning:
    // F4 asks the top window to close, F10 does nothing, and others are matched to button
    // mnemonics.
    if (focusInPage && inner)
        consumed = inner->PreTranslateSysKey(key);
    if (!consumed && inner != top)
        consumed = top->PreTranslateSysKey(key);
    if (!consumed) {
        if (key == VK_F4) {
            top->OnCloseRequest();
            consumed = true;
        } else if (key != VK_F10) {
            int wanted = std::toupper(key);
            std::vector<CUiWindow*> windows{top};
            if (inner && inner != top)
                windows.push_back(inner);
            // The sheet's buttons come before the page's. The first match in a window is tried;
            // when that click is refused, the next window gets its turn.
            for (CUiWindow* w : windows) {
                for (const auto& c : w->Controls())
                    if (c->IsButton() && c->IsWindowVisible() && c->IsWindowEnabled() &&
                        Mnemonic(c->GetWindowText()) == wanted) {
                        consumed = w->UserClicked(c->GetDlgCtrlID());
                        break;
                    }
                if (consumed)
                    break;
            }
        }
    }
    ProcessPosted();
    return consumed;
}

bool CHeadlessBackend::PressEnter()
{
    CUiWindow* top = Top();
    if (!top)
        return false;
    // The first visible default button wins; a dialog without one takes Enter as IDOK, and a sheet
    // without one ignores it.
    for (const auto& c : top->Controls())
        if (c->IsButton() && c->IsDefault() && c->IsWindowVisible())
            return Click(*top, c->GetDlgCtrlID());
    if (dynamic_cast<CDialog*>(top))
        return Click(*top, IDOK);
    return false;
}

bool CHeadlessBackend::PressEscape()
{
    CUiWindow* top = Top();
    if (!top || m_nWaiting > 0)
        return false;
    top->OnCloseRequest();
    ProcessPosted();
    return true;
}

void CHeadlessBackend::Close()
{
    PressEscape();
}

bool CHeadlessBackend::SysCommand(unsigned id)
{
    CUiWindow* top = Top();
    if (!top)
        return false;
    top->OnSysCommand(id);
    ProcessPosted();
    return true;
}

// --- state ---------------------------------------------------------------------

CPropertySheetEx* CHeadlessBackend::Sheet() const
{
    // Searched from the outermost window, so the sheet is found even while a dialog stands over
    // it; ButtonState looks in the top window instead.
    for (CUiWindow* w : ModalStack())
        if (auto* sheet = dynamic_cast<CPropertySheetEx*>(w))
            return sheet;
    return nullptr;
}

CPropertyPageEx* CHeadlessBackend::ActivePage() const
{
    CPropertySheetEx* sheet = Sheet();
    return sheet ? sheet->GetActivePage() : nullptr;
}

CControlState CHeadlessBackend::ButtonState(int id) const
{
    CControlState s;
    CUiWindow* top = Top();
    if (!top)
        return s;
    const CControl* c = top->GetDlgItem(id);
    if (!c)
        if (auto* sheet = dynamic_cast<CPropertySheetEx*>(top); sheet && sheet->GetActivePage())
            c = sheet->GetActivePage()->GetDlgItem(id);
    if (!c)
        return s;
    s.exists = true;
    s.visible = c->IsWindowVisible();
    s.enabled = c->IsWindowEnabled();
    s.isDefault = c->IsDefault();
    s.check = c->GetCheck();
    s.text = c->GetWindowText();
    return s;
}

// --- observers -------------------------------------------------------------------

void CHeadlessBackend::SetMessageBoxAnswerer(std::function<int(const CMessageBoxInfo&)> answerer)
{
    m_answerer = std::move(answerer);
}

void CHeadlessBackend::SetDialogDriver(std::function<void(CDialog&)> driver)
{
    m_dialogDriver = std::move(driver);
}

void CHeadlessBackend::AddObserver(CHeadlessObserver* observer)
{
    // The bare pointer is kept, so an observer must be removed before it is destroyed.
    m_observers.push_back(observer);
}

void CHeadlessBackend::RemoveObserver(CHeadlessObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void CHeadlessBackend::NotifyControlChanged(CUiWindow& window, CControl& control, unsigned what)
{
    for (CHeadlessObserver* o : m_observers)
        o->ControlChanged(window, control, what);
}

void CHeadlessBackend::NotifyPageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page)
{
    for (CHeadlessObserver* o : m_observers)
        o->PageActivated(sheet, page);
}
