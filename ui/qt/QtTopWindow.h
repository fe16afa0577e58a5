#pragma once
// The top-level window of a sheet or a dialog: closing it, Escape and F1
// go to the model, and the window's system-menu entries show in its
// context menu.
#include <QDialog>

class CUiWindow;

class CQtTopWindow : public QDialog {
public:
    CQtTopWindow(CUiWindow& model, QWidget* parent);

    CUiWindow& Model() const { return m_model; }
    void reject() override;  // Escape: as the close box
    // The model's run is over: let go of it before the window is deleted
    // (later), since the model may be gone by then.
    virtual void Detach() { m_bDetached = true; }
    bool IsDetached() const { return m_bDetached; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    virtual void HelpRequested() {}

private:
    CUiWindow& m_model;
    bool m_bDetached = false;
};
