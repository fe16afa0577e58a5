#pragma once
// The widgets of one page's or dialog's controls, placed in dialog units
// inside a container widget, kept in step with the control models; clicks
// and typing go back to the model.
#include <functional>
#include <map>

#include <QFont>
#include <QWidget>

#include "ui/UiWindowView.h"
#include "ui/qt/DialogUnits.h"

class CUiWindow;

class CQtControlsView : public CUiWindowView {
public:
    // Builds the widgets as children of `container` (which it does not own).
    CQtControlsView(CUiWindow& window, QWidget* container);
    ~CQtControlsView() override;

    void ControlChanged(CControl& control, unsigned what) override;
    // Called after a progress bar of the window has moved.
    void SetProgressHook(std::function<void(CControl&)> hook) { m_progress = std::move(hook); }

    QWidget* Container() const { return m_pContainer; }
    QWidget* Widget(int id) const;  // null when the template has no such control
    const CDialogUnits& Units() const { return m_units; }
    QSize TemplateSize() const;     // px
    // The control the keyboard focus goes to when the window becomes active:
    // the first enabled, visible one that takes the focus, in template order.
    QWidget* FirstFocusWidget() const;

private:
    QWidget* Build(CControl& control);
    void Sync(CControl& control, QWidget* widget, unsigned what);

    CUiWindow& m_window;
    QWidget* m_pContainer;
    QFont m_font;
    CDialogUnits m_units;
    std::map<CControl*, QWidget*> m_widgets;
    std::function<void(CControl&)> m_progress;
};
