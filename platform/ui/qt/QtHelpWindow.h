#pragma once
// The help window: one HTML topic at a time, owned by the desktop (no
// parent), so it stays open beside the wizard and after it.
#include <QTextBrowser>

class CQtHelpWindow : public QTextBrowser {
public:
    CQtHelpWindow();
    // Shows the topic file; a missing file is reported in the window.
    void ShowTopic(int topic, const QString& path);
    int Topic() const { return m_nTopic; }

private:
    int m_nTopic = 0;
};
