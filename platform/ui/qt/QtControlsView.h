#pragma once
// The widgets of one page's or dialog's controls, placed in dialog units
// inside a container widget, kept in step with the control models; clicks
// and typing go back to the model.
#include <map>

#include <QFont>
#include <QWidget>

#include "platform/ui/UiWindowView.h"
#include "platform/ui/qt/DialogUnits.h"

class CUiWindow;

class CQtControlsView : public CUiWindowView {
public:
    // Builds the widgets as children of `container` (which it does not own).
    CQtControlsView(CUiWindow& window, QWidget* container);
    ~CQtControlsView() override;

    void ControlChanged(CControl& control, unsigned what) override;

    QWidget* Container() const { return m_pContainer; }
    QWidget* Widget(int id) const;  // null when the template has no such control
    const CDialogUnits& Units() const { return m_units; }
    QSize TemplateSize() const;     // px

private:
    QWidget* Build(CControl& control);
    void Sync(CControl& control, QWidget* widget, unsigned what);

    CUiWindow& m_window;
    QWidget* m_pContainer;
    QFont m_font;
    CDialogUnits m_units;
    std::map<CControl*, QWidget*> m_widgets;
};
