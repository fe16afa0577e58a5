/*
 * Binds a dialog's model to a fixed-size top window: the window owns the view, and the view draws
 * the controls into the window and passes on caption and show-state changes. The view therefore
 * holds a bare pointer back to its owner and goes away when the window detaches.
 */
#include "ui/qt/QtDialogWindow.h"

#include "ui/UiWindow.h"
#include "ui/qt/QtControlsView.h"
#include "ui/qt/QtIconicStart.h"

namespace {
// The dialog's controls plus its caption and show state.
class CDialogView : public CQtControlsView {
public:
    CDialogView(CUiWindow& window, QDialog* dialog) : CQtControlsView(window, dialog), m_window(window),
                                                      m_pDialog(dialog) {}
    void WindowTextChanged() override { m_pDialog->setWindowTitle(QString::fromStdString(m_window.GetWindowText())); }
    void ShowStateChanged(int cmdShow) override
    {
        switch (cmdShow) {
        case SW_HIDE:
            m_pDialog->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            ShowMinimised(m_pDialog);
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            // showNormal() takes the window out of the minimised state, which a plain show() would
            // leave in place.
            m_pDialog->showNormal();
            break;
        default:
            m_pDialog->show();
            break;
        }
    }

private:
    CUiWindow& m_window;
    QDialog* m_pDialog;
};
}  // namespace

CQtDialogWindow::CQtDialogWindow(CUiWindow& model, QWidget* parent) : CQtTopWindow(model, parent)
{
    // Built before the sizing below, because TemplateSize() is asked of the view.
    m_pView = std::make_unique<CDialogView>(model, this);
    setFixedSize(m_pView->TemplateSize());
    setWindowTitle(QString::fromStdString(model.GetWindowText()));
}

CQtDialogWindow::~CQtDialogWindow() = default;

void CQtDialogWindow::Detach()
{
    CQtTopWindow::Detach();
    m_pView.reset();
}
