#include "ui/qt/QtTopWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>

#include "ui/UiWindow.h"

CQtTopWindow::CQtTopWindow(CUiWindow& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    // Marks the window for the system-key filter.
    setProperty("vorlaneUiWindow", QVariant::fromValue(static_cast<void*>(&model)));
    // A window of its own (the wizard, the simulator) is an application
    // window: the desktop lists it, minimises it and places it as one,
    // rather than a dialog kept over some other window.
    if (!parent)
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
}

void CQtTopWindow::reject()
{
    if (!m_bDetached)
        m_model.OnCloseRequest();
}

void CQtTopWindow::closeEvent(QCloseEvent* event)
{
    // The model decides; an ended window is hidden by the backend.
    event->ignore();
    if (!m_bDetached)
        m_model.OnCloseRequest();
}

void CQtTopWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_bDetached)
        return;
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        HelpRequested();
        return;
    }
    // Enter on a push button that has the keyboard presses that button
    // (Help, Retry, Cancel), not the default one.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button && button->window() == this && button->isVisible() && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CQtTopWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_bDetached || m_model.SystemMenu().empty()) {
        QDialog::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    for (const auto& [id, text] : m_model.SystemMenu()) {
        if (text.empty()) {  // an entry without text is a separator
            menu.addSeparator();
            continue;
        }
        unsigned command = id;
        CUiWindow* model = &m_model;
        menu.addAction(QString::fromStdString(text), [model, command] { model->OnSysCommand(command); });
    }
    menu.exec(event->globalPos());
}
