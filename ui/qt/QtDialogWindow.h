#pragma once
// A modal dialog's window: its controls straight from the template.
#include <memory>

#include "ui/qt/QtTopWindow.h"

class CQtControlsView;

class CQtDialogWindow : public CQtTopWindow {
public:
    CQtDialogWindow(CUiWindow& model, QWidget* parent);
    ~CQtDialogWindow() override;

    CQtControlsView* Controls() const { return m_pView.get(); }  // null once detached
    void Detach() override;

private:
    std::unique_ptr<CQtControlsView> m_pView;
};
