/*
 * Shows model windows as Qt top-level widgets and runs their modal loops, timers, message boxes,
 * screenshots and posted calls. Create() enters a window's widget in m_tops, RunModal() adds a
 * nested event loop in m_loops, WindowEnded() makes that loop quit, and Close() takes the widget
 * down. When the model is destroyed first, WindowDestroyed() clears all three maps instead. While
 * WaitKeepingEventLoop() runs, m_nWaiting holds back input, timer ticks and posted calls. Apart
 * from Post(), whose list has a mutex, the methods belong on the GUI thread.
 */
#include "platform/ui/qt/QtBackend.h"

#include <cctype>
#include <chrono>
#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Format.h"
#include "platform/Resources.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheetEx.h"
#include "platform/ui/qt/QtControlsView.h"
#include "platform/ui/qt/QtDialogWindow.h"
#include "platform/ui/qt/QtHelpWindow.h"
#include "platform/ui/qt/QtSheetDialog.h"

namespace {

int RealMs(uint32_t ms)
{
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock().RealDuration(ms)).count();
    // A span below one real millisecond truncates to 0, and a QTimer with that interval fires on
    // each pass of the event loop; hence the lower bound of 1. The upper bound is the largest int.
    return static_cast<int>(std::clamp<long long>(real, 1, 0x7FFFFFFF));
}

// The key code the pages know for a Qt key: letters and digits as
// themselves, F1..F24 as 0x70.., 0 for the rest.
int VirtualKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    // F4 lies 3 after F1, so it becomes 0x70 + 3 = 0x73.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    return 0;
}

// The model window whose widgets hold `w`, nearest first.
std::vector<CUiWindow*> WindowsAround(QWidget* w)
{
    std::vector<CUiWindow*> windows;
    for (; w; w = w->parentWidget()) {
        // The property must hold a CUiWindow* turned into void*: the cast back adjusts nothing, so
        // a pointer to a derived type could come out wrong.
        QVariant v = w->property("vorlaneUiWindow");
        if (v.isValid())
            windows.push_back(static_cast<CUiWindow*>(v.value<void*>()));
    }
    return windows;
}

// Holds input during keep-alive waits and gives pages their system keys.
class CInputFilter : public QObject {
public:
    explicit CInputFilter(CQtBackend& backend) : m_backend(backend) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Input is swallowed, not kept: a click made during the wait does not come back
        // afterwards.
        if (m_backend.IsWaiting()) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return true;
            case QEvent::Close:
                // A close event starts out accepted, so swallowing it alone would still let the
                // window close.
                event->ignore();
                return true;
            default:
                return false;
            }
        }
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
            return SystemKey(watched, static_cast<QKeyEvent*>(event));
        return false;
    }

private:
    bool SystemKey(QObject* watched, QKeyEvent* key)
    {
        // Qt offers a key as ShortcutOverride before its KeyPress, and the page is asked on the
        // first of them. If it takes Alt+D there, m_nConsumedKey makes the following press count
        // as handled; if it declines, m_nSeenKey lets that press go on to Qt without asking again.
        bool alt = (key->modifiers() & Qt::AltModifier) != 0;
        bool f10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier;
        if (!(alt || f10) || key->isAutoRepeat())
            return false;
        QWidget* focus = QApplication::focusWidget();
        if (!focus || watched != focus)
            return false;  // every event passes the filter once per receiver; act on the focus widget's
        if (key->type() == QEvent::KeyPress) {
            // After an override we handled, the press is ours too.
            bool ours = m_nConsumedKey == key->key();
            // Cleared by whichever press comes next, so a leftover value cannot swallow a later
            // one.
            m_nConsumedKey = 0;
            if (ours)
                return true;
            if (m_nSeenKey == key->key()) {
                m_nSeenKey = 0;
                return false;
            }
        }
        int vk = VirtualKey(key->key());
        if (vk == 0)
            return false;
        // The innermost window is asked first, and the first one to take the key ends the search.
        for (CUiWindow* window : WindowsAround(focus)) {
            if (window->PreTranslateSysKey(vk)) {
                // An accepted override tells Qt to send the key as an ordinary press instead of
                // triggering a shortcut.
                key->accept();
                if (key->type() == QEvent::ShortcutOverride)
                    m_nConsumedKey = key->key();
                return true;
            }
        }
        if (key->type() == QEvent::ShortcutOverride)
            m_nSeenKey = key->key();
        return false;
    }

    CQtBackend& m_backend;
    int m_nConsumedKey = 0;
    int m_nSeenKey = 0;
};

QMessageBox::StandardButton QtButton(int answer)
{
    switch (answer) {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::NoButton;
    }
}

}  // namespace

CQtBackend::CQtBackend()
    : m_pReceiver(std::make_unique<QObject>()),
      m_pFilter(std::make_unique<CInputFilter>(*this))
{
    // Installed on the application, the filter sees the events of all its widgets. The
    // QApplication must exist before this object and outlive it.
    qApp->installEventFilter(m_pFilter.get());
    if (const char* dir = std::getenv("VORLANE_SCREENSHOT_DIR"); dir && *dir)
        m_strShotDir = dir;
}

CQtBackend::~CQtBackend()
{
    // Another backend may have been set since; that one stays.
    if (HasUiBackend() && &UiBackend() == this)
        SetUiBackend(nullptr);
    qApp->removeEventFilter(m_pFilter.get());
    for (auto& [window, top] : m_tops) {
        top->Detach();
        delete top;
    }
    m_tops.clear();
    while (m_nWaitCursor > 0)
        EndWaitCursor();
}

// --- windows -----------------------------------------------------------------

CQtTopWindow* CQtBackend::Top(const CUiWindow& window) const
{
    auto it = m_tops.find(&window);
    return it == m_tops.end() ? nullptr : it->second;
}

void CQtBackend::Create(CUiWindow& window)
{
    QWidget* parent = nullptr;
    if (window.GetParent())
        parent = TopWidget(*window.GetParent());
    // Without a parent of its own the window goes over the topmost modal one. This must be asked
    // before PushModal() below makes the new window the topmost.
    if (!parent && TopWindow())
        parent = TopWidget(*TopWindow());
    CQtTopWindow* top;
    if (auto* sheet = dynamic_cast<CPropertySheetEx*>(&window)) {
        auto* dialog = new CQtSheetDialog(*sheet, parent);
        dialog->SetActivationHook([this, sheet](CPropertyPageEx& page) {
            if (!m_strShotDir.empty())
                AutoScreenshot(*sheet, Format("page%d_%s", page.Template().id, page.HeaderTitle().c_str()));
        });
        top = dialog;
    } else {
        top = new CQtDialogWindow(window, parent);
    }
    // With a parent only its own window chain is blocked, without one the whole application.
    top->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Entered before EnsureCreated(), so that calls made from OnInitDialog already find the
    // widget.
    m_tops[&window] = top;
    window.BeginModal();
    PushModal(window);
    window.EnsureCreated();
    if (!window.Icon().empty()) {  // set by OnInitDialog, as the icon usually is
        QPixmap icon;
        // ICON is tried before BITMAP, and the first one that loads is kept.
        for (const char* type : {"ICON", "BITMAP"})
            if (const CResource* r = FindResource(type, window.Icon().c_str()); r && icon.isNull())
                icon.loadFromData(r->data, static_cast<unsigned>(r->size));
        if (!icon.isNull())
            top->setWindowIcon(QIcon(icon));
    }
    // A window hidden by its OnInitDialog is shown all the same, as a
    // dialog's modal loop does once it goes idle.
    int show = window.ShowState();
    // The startup show state counts for the first window alone, and only when it asks for a
    // minimized one.
    if (!m_bShownOne) {
        m_bShownOne = true;
        if (m_nStartupShow == SW_SHOWMINIMIZED || m_nStartupShow == SW_MINIMIZE)
            show = SW_SHOWMINIMIZED;
    }
    if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE)
        top->showMinimized();
    else
        top->show();
    if (!m_strShotDir.empty() && !dynamic_cast<CPropertySheetEx*>(&window))
        AutoScreenshot(window, Format("dialog%d_%s", window.Template().id, window.GetWindowText().c_str()));
    // Ended during its OnInitDialog: closing it here removes it from m_tops, which is how
    // RunModal() notices.
    if (window.IsEnded())
        Close(window);
}

int CQtBackend::RunModal(CUiWindow& window)
{
    Create(window);
    if (!Top(window))
        return window.ModalResult();  // ended during its OnInitDialog
    if (auto* dialog = dynamic_cast<CDialog*>(&window); dialog && m_dialogDriver) {
        // Only queued here; it runs once the loop below is turning, and by then the dialog may be
        // gone or ended.
        QTimer::singleShot(0, m_pReceiver.get(), [this, dialog] {
            if (Top(*dialog) && !dialog->IsEnded())
                m_dialogDriver(*dialog);
        });
    }
    QEventLoop loop;
    bool destroyed = false;
    // Both live on this stack frame. WindowDestroyed() sets the flag, after which `window` must
    // not be touched and the map entry is already gone.
    m_loops[&window] = {&loop, &destroyed};
    // Leaving a loop that does not run yet has no effect, so an ended window must not enter
    // exec().
    if (!window.IsEnded())
        loop.exec(QEventLoop::DialogExec);
    if (destroyed)
        return -1;
    m_loops.erase(&window);
    int result = window.ModalResult();
    Close(window);
    return result;
}

void CQtBackend::WindowEnded(CUiWindow& window)
{
    if (auto it = m_loops.find(&window); it != m_loops.end()) {
        // Just ends the loop; RunModal() closes the window after the handler has returned.
        it->second.loop->exit(0);
        return;
    }
    if (Top(window)) {
        // Shown without a loop of its own: close once the handler returns.
        CUiWindow* w = &window;
        QTimer::singleShot(0, m_pReceiver.get(), [this, w] {
            // Top() looks up the address without reading the window, so it has to come before
            // IsEnded().
            if (Top(*w) && w->IsEnded())
                Close(*w);
        });
    }
}

void CQtBackend::Close(CUiWindow& window)
{
    CQtTopWindow* top = Top(window);
    if (!top)
        return;
    // Taken out first, so that a Close() reached again from the steps below finds nothing and
    // returns.
    m_tops.erase(&window);
    PopModal(window);
    top->hide();
    top->Detach();
    window.MarkDestroyed();
    // The call may come from one of this widget's own handlers, so deletion waits for the event
    // loop.
    top->deleteLater();
    if (TopWindow())
        if (QWidget* w = TopWidget(*TopWindow()))
            w->activateWindow();
}

void CQtBackend::WindowDestroyed(CUiWindow& window)
{
    // Timers go first, also for a window that is no longer shown, since their slots hold its bare
    // pointer.
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->first.first == &window) {
            it->second->stop();
            it->second->deleteLater();  // may be inside this timer's handler
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    if (CQtTopWindow* top = Top(window)) {
        // The model goes away under an open window: the window goes with it.
        m_tops.erase(&window);
        if (auto loop = m_loops.find(&window); loop != m_loops.end()) {
            *loop->second.destroyed = true;
            // RunModal() may still be inside this loop. It sees the flag on waking and returns -1
            // without reading the model.
            loop->second.loop->exit(0);
            m_loops.erase(loop);
        }
        PopModal(window);
        top->hide();
        top->Detach();
        top->deleteLater();
    }
}

QWidget* CQtBackend::TopWidget(const CUiWindow& window) const
{
    if (CQtTopWindow* top = Top(window))
        return top;
    // A page has no top-level widget of its own; its sheet's stands for it.
    if (auto* page = dynamic_cast<const CPropertyPageEx*>(&window); page && page->GetSheet())
        return Top(*page->GetSheet());
    return nullptr;
}

QWidget* CQtBackend::PageWidget(const CUiWindow& window) const
{
    auto* page = dynamic_cast<const CPropertyPageEx*>(&window);
    if (!page || !page->GetSheet())
        return nullptr;
    auto* sheet = dynamic_cast<CQtSheetDialog*>(Top(*page->GetSheet()));
    CQtControlsView* view = sheet ? sheet->PageView(*page) : nullptr;
    return view ? view->Container() : nullptr;
}

QWidget* CQtBackend::ControlWidget(const CUiWindow& window, int id) const
{
    if (auto* sheet = dynamic_cast<CQtSheetDialog*>(Top(window))) {
        // The sheet's own buttons come before a control with the same id on the active page.
        if (QPushButton* b = sheet->Button(id))
            return b;
        auto* model = dynamic_cast<const CPropertySheetEx*>(&window);
        CPropertyPageEx* page = model ? model->GetActivePage() : nullptr;
        CQtControlsView* view = page ? sheet->PageView(*page) : nullptr;
        return view ? view->Widget(id) : nullptr;
    }
    if (auto* dialog = dynamic_cast<CQtDialogWindow*>(Top(window)))
        return dialog->Controls() ? dialog->Controls()->Widget(id) : nullptr;
    // A page is searched in its own view, whether or not it is the active one.
    if (auto* page = dynamic_cast<const CPropertyPageEx*>(&window); page && page->GetSheet())
        if (auto* sheet = dynamic_cast<CQtSheetDialog*>(Top(*page->GetSheet())))
            if (CQtControlsView* view = sheet->PageView(*page))
                return view->Widget(id);
    return nullptr;
}

bool CQtBackend::SaveScreenshot(const CUiWindow& window, const std::string& path) const
{
    QWidget* w = TopWidget(window);
    if (!w || !w->isVisible())
        return false;
    QFileInfo info(QString::fromStdString(path));
    QDir().mkpath(info.absolutePath());
    // Qt picks the image format from the suffix of the path.
    return w->grab().save(info.absoluteFilePath());
}

// Numbered when asked for, taken once the event loop has shown what the
// handler did (posted button requests included).
QString CQtBackend::ShotPath(const std::string& what)
{
    // As the third request, "page12_Log in" becomes "003_page12_Log_in.png". The number is used up
    // even if the window is gone when the picture is due.
    std::string name = Format("%03d_", ++m_nShot);
    for (char c : what)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return QDir(QString::fromStdString(m_strShotDir)).filePath(QString::fromStdString(name) + ".png");
}

void CQtBackend::AutoScreenshot(const CUiWindow& window, const std::string& what)
{
    const CUiWindow* w = &window;
    QString path = ShotPath(what);
    QTimer::singleShot(RealMs(100), m_pReceiver.get(), [this, w, path] {
        if (QWidget* widget = TopWidget(*w); widget && widget->isVisible()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            widget->grab().save(path);
        }
    });
}

void CQtBackend::AutoScreenshot(QWidget* widget, const std::string& what)
{
    // Turns null when the widget is deleted, as a message box answered within the delay is.
    QPointer<QWidget> guard(widget);
    QString path = ShotPath(what);
    QTimer::singleShot(RealMs(100), m_pReceiver.get(), [guard, path] {
        if (guard && guard->isVisible()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            guard->grab().save(path);
        }
    });
}

// --- timers ------------------------------------------------------------------

void CQtBackend::SetTimer(CUiWindow& window, unsigned id, uint32_t ms)
{
    auto key = std::make_pair(static_cast<const CUiWindow*>(&window), id);
    // A reference into the map, null for a new key. Setting an existing timer again only restarts
    // it with the new period, so its slot is never connected twice.
    QTimer*& timer = m_timers[key];
    if (!timer) {
        timer = new QTimer(m_pReceiver.get());
        CUiWindow* w = &window;
        QObject::connect(timer, &QTimer::timeout, m_pReceiver.get(), [this, w, id] {
            // Held during keep-alive waits, as a sleeping thread takes no timer
            // messages; the next period brings the tick.
            if (m_nWaiting == 0)
                w->DispatchTimer(id);
        });
    }
    // Periods below 10 clock milliseconds are raised to 10 before the conversion to real time.
    timer->start(RealMs(std::max<uint32_t>(ms, 10)));
}

void CQtBackend::KillTimer(CUiWindow& window, unsigned id)
{
    auto it = m_timers.find(std::make_pair(static_cast<const CUiWindow*>(&window), id));
    if (it == m_timers.end())
        return;
    // Killing may happen inside the timer's own handler: let it unwind first.
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

// --- services ----------------------------------------------------------------

int CQtBackend::MessageBox(const CMessageBoxInfo& info)
{
    if (m_answerer) {
        // The answerer replaces the box altogether. An answer the box would not offer counts as
        // cancelling it.
        int answer = m_answerer(info);
        return info.Allows(answer) ? answer : info.CancelAnswer();
    }
    QWidget* parent = nullptr;
    if (info.owner)
        parent = TopWidget(*info.owner);
    if (!parent && TopWindow())
        parent = TopWidget(*TopWindow());
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(info.caption));
    box.setText(QString::fromStdString(info.text));
    // Otherwise Qt guesses the format, and text that looks like markup would be shown as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    switch (info.Icon()) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (int answer : info.Answers())
        buttons |= QtButton(answer);
    box.setStandardButtons(buttons);
    box.setDefaultButton(QtButton(info.DefaultAnswer()));
    box.setEscapeButton(QtButton(info.CancelAnswer()));
    // Requested before exec(), whose nested event loop then fires the timer while the box is up.
    if (!m_strShotDir.empty())
        AutoScreenshot(&box, "box_" + info.text.substr(0, 40));
    int clicked = box.exec();
    // Buttons are turned back into answers by the same mapping; no match counts as cancelling.
    for (int answer : info.Answers())
        if (clicked == QtButton(answer))
            return answer;
    return info.CancelAnswer();
}

void CQtBackend::BeginWaitCursor()
{
    // Nested calls share one override cursor, set by the first and restored by the matching last.
    if (m_nWaitCursor++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtBackend::EndWaitCursor()
{
    // An unmatched call must not remove an override cursor that was set elsewhere.
    if (m_nWaitCursor == 0)
        return;
    if (--m_nWaitCursor == 0)
        QApplication::restoreOverrideCursor();
}

void CQtBackend::WaitKeepingEventLoop(uint32_t ms)
{
    // A count rather than a flag, so that the end of an inner wait does not release what an outer
    // one still holds back.
    ++m_nWaiting;
    if (dynamic_cast<CManualClock*>(&Clock())) {
        Sleep(ms);  // a manual clock moves at once
        QCoreApplication::processEvents();
    } else {
        // The unsigned sum may wrap past 0xFFFFFFFF, so the comparison is left to TickReached().
        uint32_t end = GetTickCount() + ms;
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&loop, end] {
            if (TickReached(GetTickCount(), end))
                loop.quit();
        });
        // Looks at the clock at least every 20 real milliseconds: a wait of 5 real ms ticks every
        // 5, one of 1000 every 20.
        tick.start(std::min(RealMs(ms), 20));
        loop.exec();
    }
    --m_nWaiting;
    // Calls posted during the wait have used up their wake-ups, as DrainPosted() returned at once.
    // This one fetches them after the current handler has returned.
    QTimer::singleShot(0, m_pReceiver.get(), [this] { DrainPosted(); });
}

void CQtBackend::ShowHelp(int topic)
{
    if (!m_pHelp)
        m_pHelp = std::make_unique<CQtHelpWindow>();
    m_pHelp->ShowTopic(topic, QString::fromStdString(HelpTopicPath(topic)));
}

void CQtBackend::Beep(unsigned frequency, unsigned ms)
{
    (void)frequency;
    (void)ms;
    // Qt's beep takes neither pitch nor length.
    QApplication::beep();
}

void CQtBackend::BringToFront()
{
    CUiWindow* window = TopWindow();
    QWidget* w = window ? TopWidget(*window) : nullptr;
    if (!w)
        return;
    if (w->isHidden())
        w->show();
    else if (w->isMinimized())
        w->showNormal();
    w->raise();
    w->activateWindow();
}

void CQtBackend::Post(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        m_posted.push_back(std::move(fn));
    }
    // The queued connection brings the work to the receiver's thread. Even when posted from there,
    // the function runs later and not inside this call.
    QMetaObject::invokeMethod(m_pReceiver.get(), [this] { DrainPosted(); }, Qt::QueuedConnection);
}

void CQtBackend::DrainPosted()
{
    // One pass may run several calls; the wake-ups left over then find the list empty. The wait
    // count is checked again before each call.
    while (m_nWaiting == 0) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(m_postMutex);
            if (m_posted.empty())
                return;
            // Taken off the list and run without the lock, so it may post more or turn a nested
            // event loop without being run twice.
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        fn();
    }
}

void CQtBackend::SetMessageBoxAnswerer(std::function<int(const CMessageBoxInfo&)> answerer)
{
    // An empty function brings the real boxes back.
    m_answerer = std::move(answerer);
}

void CQtBackend::SetDialogDriver(std::function<void(CDialog&)> driver)
{
    // Read by RunModal() as it opens a dialog, so one already running gets no driver from this.
    m_dialogDriver = std::move(driver);
}
