#pragma once
// The help window: one HTML topic at a time, owned by the desktop (no
// parent) and modal to nothing, so it can be read, scrolled, followed and
// closed beside the running wizard and after it.
#include <QWidget>

class QPushButton;
class QTextBrowser;

class CQtHelpWindow : public QWidget {
public:
    CQtHelpWindow();
    // Shows the topic file; a missing file is reported in the window.
    void ShowTopic(int topic, const QString& path);
    int Topic() const { return m_nTopic; }
    QTextBrowser* Browser() const { return m_pBrowser; }
    QPushButton* CloseButton() const { return m_pClose; }
    // Puts the window beside `owner` (right of it, else left), as tall as it.
    void PlaceBeside(const QWidget* owner);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextBrowser* m_pBrowser;
    QPushButton* m_pBack;
    QPushButton* m_pClose;
    int m_nTopic = 0;
};
