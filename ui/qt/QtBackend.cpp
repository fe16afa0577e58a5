#include "ui/qt/QtBackend.h"

#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Format.h"
#include "platform/Resources.h"
#include "ui/Dialog.h"
#include "ui/PropertySheetEx.h"
#include "ui/qt/QtControlsView.h"
#include "ui/qt/QtDialogWindow.h"
#include "ui/qt/QtHelpWindow.h"
#include "ui/qt/QtIconicStart.h"
#include "ui/qt/QtSheetDialog.h"

namespace {

int RealMs(uint32_t ms)
{
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock().RealDuration(ms)).count();
    return static_cast<int>(std::clamp<long long>(real, 1, 0x7FFFFFFF));
}

// The key code the pages know for a Qt key: letters and digits as
// themselves, F1..F24 as 0x70.., 0 for the rest.
int VirtualKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    return 0;
}

// The model window whose widgets hold `w`, nearest first.
std::vector<CUiWindow*> WindowsAround(QWidget* w)
{
    std::vector<CUiWindow*> windows;
    for (; w; w = w->parentWidget()) {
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
        if (m_backend.IsWaiting()) {
            QWidget* waiting = m_backend.WaitingWidget();
            auto* widget = qobject_cast<QWidget*>(watched);
            bool inWaiting = waiting && widget && widget->window() == waiting;
            switch (event->type()) {
            case QEvent::MouseButtonRelease: {
                // Cancel is noticed and taken when the wait ends.
                auto* button = qobject_cast<QPushButton*>(watched);
                if (inWaiting && button && button->objectName() == QString::number(IDCANCEL) &&
                    button->isVisible() && button->isEnabled() &&
                    button->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                    m_backend.NoteCloseDuringWait(waiting);
                return true;
            }
            case QEvent::KeyPress:
                if (inWaiting && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                    watched == QApplication::focusWidget())
                    m_backend.NoteCloseDuringWait(waiting);
                return true;
            case QEvent::Close:
                if (inWaiting && watched == waiting && event->spontaneous())
                    m_backend.NoteCloseDuringWait(waiting);
                event->ignore();
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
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
        for (CUiWindow* window : WindowsAround(focus)) {
            if (window->PreTranslateSysKey(vk)) {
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
    qApp->installEventFilter(m_pFilter.get());
    // Qt has switched the process to the user's locale; the pages and the
    // log write numbers as the instrument does ("1.02", never "1,02").
    std::setlocale(LC_NUMERIC, "C");
    if (const char* dir = std::getenv("VORLANE_SCREENSHOT_DIR"); dir && *dir)
        m_strShotDir = dir;
}

CQtBackend::~CQtBackend()
{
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
    if (!parent && TopWindow())
        parent = TopWidget(*TopWindow());
    CQtTopWindow* top;
    if (auto* sheet = dynamic_cast<CPropertySheetEx*>(&window)) {
        auto* dialog = new CQtSheetDialog(*sheet, parent);
        dialog->SetActivationHook([this, sheet](CPropertyPageEx& page) {
            ++m_nActivation;
            if (!m_strShotDir.empty())
                AutoScreenshot(*sheet, Format("page%d_%s", page.Template().id, page.HeaderTitle().c_str()), &page);
        });
        dialog->SetLeavingHook([this, dialog](CPropertyPageEx& page) {
            // Taken now: the page is still drawn as it was left. A page left
            // before its own picture was due is pictured now as well.
            if (m_strShotDir.empty() || !dialog->isVisible())
                return;
            QImage now = dialog->grab().toImage();
            if (auto it = m_pendingShots.find(&page); it != m_pendingShots.end()) {
                now.save(it->second);
                m_pendingShots.erase(it);
            }
            now.save(ShotPath(Format("left%d_%s", page.Template().id, page.HeaderTitle().c_str())));
        });
        dialog->SetProgressHook([this, sheet](CPropertyPageEx& page, CControl& bar) {
            int lo = 0, hi = 0;
            bar.GetRange(lo, hi);
            if (m_strShotDir.empty() || hi <= lo || bar.GetPos() * 2 < lo + hi || m_halfShot[&page] == m_nActivation)
                return;
            m_halfShot[&page] = m_nActivation;
            AutoScreenshot(*sheet, Format("half%d_%s", page.Template().id, page.HeaderTitle().c_str()), &page);
        });
        top = dialog;
    } else {
        top = new CQtDialogWindow(window, parent);
    }
    // Modal to its owner only: the help window and other programs' windows
    // stay usable beside a running wizard.
    top->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    m_tops[&window] = top;
    window.BeginModal();
    PushModal(window);
    window.EnsureCreated();
    if (!window.Icon().empty()) {  // set by OnInitDialog, as the icon usually is
        QPixmap icon;
        for (const char* type : {"ICON", "BITMAP"})
            if (const CResource* r = FindResource(type, window.Icon().c_str()); r && icon.isNull())
                icon.loadFromData(r->data, static_cast<unsigned>(r->size));
        if (!icon.isNull())
            top->setWindowIcon(QIcon(icon));
    }
    // A window hidden by its OnInitDialog is shown all the same, as a
    // dialog's modal loop does once it goes idle.
    int show = window.ShowState();
    if (!m_bShownOne) {
        m_bShownOne = true;
        if (m_nStartupShow == SW_SHOWMINIMIZED || m_nStartupShow == SW_MINIMIZE)
            show = SW_SHOWMINIMIZED;
    }
    if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE)
        ShowMinimised(top);
    else
        top->show();
    if (!m_strShotDir.empty() && !dynamic_cast<CPropertySheetEx*>(&window))
        AutoScreenshot(window, Format("dialog%d_%s", window.Template().id, window.GetWindowText().c_str()));
    if (window.IsEnded())
        Close(window);
}

int CQtBackend::RunModal(CUiWindow& window)
{
    Create(window);
    if (!Top(window))
        return window.ModalResult();  // ended during its OnInitDialog
    if (auto* dialog = dynamic_cast<CDialog*>(&window); dialog && m_dialogDriver) {
        QTimer::singleShot(0, m_pReceiver.get(), [this, dialog] {
            if (Top(*dialog) && !dialog->IsEnded())
                m_dialogDriver(*dialog);
        });
    }
    QEventLoop loop;
    bool destroyed = false;
    m_loops[&window] = {&loop, &destroyed};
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
        it->second.loop->exit(0);
        return;
    }
    if (Top(window)) {
        // Shown without a loop of its own: close once the handler returns.
        CUiWindow* w = &window;
        QTimer::singleShot(0, m_pReceiver.get(), [this, w] {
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
    if (auto* sheet = dynamic_cast<CPropertySheetEx*>(&window); sheet && !m_strShotDir.empty() && top->isVisible())
        if (CPropertyPageEx* page = sheet->GetActivePage())  // the last page as the run ended
            top->grab().save(ShotPath(Format("end%d_%s", page->Template().id, page->HeaderTitle().c_str())));
    m_tops.erase(&window);
    PopModal(window);
    top->hide();
    top->Detach();
    window.MarkDestroyed();
    top->deleteLater();
    if (TopWindow())
        if (QWidget* w = TopWidget(*TopWindow()))
            w->activateWindow();
}

void CQtBackend::WindowDestroyed(CUiWindow& window)
{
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
        if (QPushButton* b = sheet->Button(id))
            return b;
        auto* model = dynamic_cast<const CPropertySheetEx*>(&window);
        CPropertyPageEx* page = model ? model->GetActivePage() : nullptr;
        CQtControlsView* view = page ? sheet->PageView(*page) : nullptr;
        return view ? view->Widget(id) : nullptr;
    }
    if (auto* dialog = dynamic_cast<CQtDialogWindow*>(Top(window)))
        return dialog->Controls() ? dialog->Controls()->Widget(id) : nullptr;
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
    return w->grab().save(info.absoluteFilePath());
}

// Numbered when asked for, taken once the event loop has shown what the
// handler did (posted button requests included).
QString CQtBackend::ShotPath(const std::string& what)
{
    std::string name = Format("%03d_", ++m_nShot);
    for (char c : what)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    QDir().mkpath(QString::fromStdString(m_strShotDir));
    return QDir(QString::fromStdString(m_strShotDir)).filePath(QString::fromStdString(name) + ".png");
}

void CQtBackend::AutoScreenshot(const CUiWindow& window, const std::string& what, const CPropertyPageEx* page)
{
    const CUiWindow* w = &window;
    QString path = ShotPath(what);
    if (page)
        m_pendingShots[page] = path;
    QTimer::singleShot(RealMs(100), m_pReceiver.get(), [this, w, path, page] {
        // A page the run has already left was pictured when it was left.
        if (page) {
            auto it = m_pendingShots.find(page);
            if (it == m_pendingShots.end() || it->second != path)
                return;
            m_pendingShots.erase(it);
        }
        auto* sheet = dynamic_cast<const CPropertySheetEx*>(w);
        if (page && (!CUiWindow::IsAlive(w) || !sheet || sheet->GetActivePage() != page))
            return;
        if (QWidget* widget = TopWidget(*w); widget && widget->isVisible()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            widget->grab().save(path);
        }
    });
}

void CQtBackend::AutoScreenshot(QWidget* widget, const std::string& what)
{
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
    // A page that raises a box while it is being activated stands drawn
    // behind it (also when the box is answered for the operator).
    QWidget* owner = info.owner ? TopWidget(*info.owner) : nullptr;
    if (!owner && TopWindow())
        owner = TopWidget(*TopWindow());
    auto* sheetDialog = owner ? dynamic_cast<CQtSheetDialog*>(owner) : nullptr;
    if (sheetDialog)
        sheetDialog->ShowPendingPage();
    if (m_answerer) {
        int answer = m_answerer(info);
        return info.Allows(answer) ? answer : info.CancelAnswer();
    }
    QWidget* parent = nullptr;
    if (info.owner)
        parent = TopWidget(*info.owner);
    if (!parent && TopWindow())
        parent = TopWidget(*TopWindow());
    // Where the keyboard was: the window's own focus child counts too, while
    // the window is being activated again after an earlier box.
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (!focus && parent)
        focus = parent->window()->focusWidget();
    QMessageBox box(parent);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box.setWindowTitle(QString::fromStdString(info.caption));
    box.setText(QString::fromStdString(info.text));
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
        // A box that names no icon carries the one of its kind, as the
        // desktop's boxes do: a question asks, a notice informs.
        box.setIcon(info.Buttons() == MB_YESNO || info.Buttons() == MB_YESNOCANCEL ? QMessageBox::Question
                                                                                      : QMessageBox::Information);
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (int answer : info.Answers())
        buttons |= QtButton(answer);
    box.setStandardButtons(buttons);
    box.setDefaultButton(QtButton(info.DefaultAnswer()));
    box.setEscapeButton(QtButton(info.CancelAnswer()));
    if (!m_strShotDir.empty())
        AutoScreenshot(&box, "box_" + info.text.substr(0, 40));
    int clicked = box.exec();
    // The keyboard goes back where it was, else to the page.
    if (focus && focus->isVisible() && focus->isEnabled()) {
        focus->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
    } else if (sheetDialog) {
        sheetDialog->activateWindow();
        sheetDialog->FocusFirstControl();
    }
    for (int answer : info.Answers())
        if (clicked == QtButton(answer))
            return answer;
    return info.CancelAnswer();
}

void CQtBackend::BeginWaitCursor()
{
    if (m_nWaitCursor++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtBackend::EndWaitCursor()
{
    if (m_nWaitCursor == 0)
        return;
    if (--m_nWaitCursor == 0)
        QApplication::restoreOverrideCursor();
}

void CQtBackend::WaitKeepingEventLoop(uint32_t ms)
{
    ++m_nWaiting;
    CUiWindow* window = TopWindow();
    auto* sheetDialog = window ? dynamic_cast<CQtSheetDialog*>(Top(*window)) : nullptr;
    bool outer = m_nWaiting == 1;
    if (outer) {
        m_pWaitWindow = window;
        m_bCloseDuringWait = false;
        if (sheetDialog)
            sheetDialog->BeginWait(ms);
    }
    if (dynamic_cast<CManualClock*>(&Clock())) {
        Sleep(ms);  // a manual clock moves at once
        QCoreApplication::processEvents();
    } else {
        uint32_t end = GetTickCount() + ms;
        bool shot = m_strShotDir.empty() || !sheetDialog;
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&, end] {
            int32_t left = static_cast<int32_t>(end - GetTickCount());
            if (sheetDialog && outer)
                sheetDialog->UpdateWait(left > 0 ? static_cast<uint32_t>(left) : 0);
            if (!shot && static_cast<uint32_t>(std::max(left, 0)) * 2 <= ms) {
                shot = true;  // half-way through the wait
                if (CPropertyPageEx* page = static_cast<CPropertySheetEx&>(*window).GetActivePage())
                    sheetDialog->grab().save(
                        ShotPath(Format("wait%d_%s", page->Template().id, page->HeaderTitle().c_str())));
            }
            if (TickReached(GetTickCount(), end))
                loop.quit();
        });
        tick.start(std::min(RealMs(ms), 20));
        loop.exec();
    }
    if (outer) {
        if (sheetDialog && Top(*window) == sheetDialog)
            sheetDialog->EndWait();
        if (m_bCloseDuringWait && window && CUiWindow::IsAlive(window) && Top(*window))
            window->PostCloseRequest();  // after the handler that waited
        m_bCloseDuringWait = false;
        m_pWaitWindow = nullptr;
    }
    --m_nWaiting;
    QTimer::singleShot(0, m_pReceiver.get(), [this] { DrainPosted(); });
}

QWidget* CQtBackend::WaitingWidget() const
{
    return m_pWaitWindow ? Top(*m_pWaitWindow) : nullptr;
}

void CQtBackend::NoteCloseDuringWait(QWidget* target)
{
    if (!m_pWaitWindow || target != Top(*m_pWaitWindow) || m_bCloseDuringWait)
        return;
    m_bCloseDuringWait = true;
    if (auto* sheetDialog = dynamic_cast<CQtSheetDialog*>(target))
        sheetDialog->NoteCancelDuringWait();
}

void CQtBackend::ShowHelp(int topic)
{
    if (!m_pHelp)
        m_pHelp = std::make_unique<CQtHelpWindow>();
    if (!m_pHelp->isVisible())
        if (CUiWindow* window = TopWindow())
            m_pHelp->PlaceBeside(TopWidget(*window));
    m_pHelp->ShowTopic(topic, QString::fromStdString(HelpTopicPath(topic)));
}

bool CQtBackend::OpenDocument(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void CQtBackend::Beep(unsigned frequency, unsigned ms)
{
    (void)frequency;
    (void)ms;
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

void CQtBackend::WakeForPosted()
{
    QMetaObject::invokeMethod(m_pReceiver.get(), [this] { DrainPosted(); }, Qt::QueuedConnection);
}

void CQtBackend::SetMessageBoxAnswerer(std::function<int(const CMessageBoxInfo&)> answerer)
{
    m_answerer = std::move(answerer);
}

void CQtBackend::SetDialogDriver(std::function<void(CDialog&)> driver)
{
    m_dialogDriver = std::move(driver);
}
