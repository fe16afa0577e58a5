/*
 * Shows one HTML help topic in a browser window, or a short notice in its place when the topic's
 * file cannot be read.
 */
#include "platform/ui/qt/QtHelpWindow.h"

#include <QFileInfo>
#include <QUrl>

CQtHelpWindow::CQtHelpWindow()
{
    setWindowTitle(QStringLiteral("Help"));
    setOpenExternalLinks(false);
    resize(640, 480);
}

void CQtHelpWindow::ShowTopic(int topic, const QString& path)
{
    m_nTopic = topic;
    QFileInfo info(path);
    if (info.isFile() && info.isReadable()) {
        // Pictures and linked pages the topic names are looked up in its folder.
        setSearchPaths({info.absolutePath()});
        setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    } else {
        setHtml(QStringLiteral("<h3>Help topic %1 is not available</h3><p>The file %2 could not be opened.</p>")
                    .arg(topic)
                    .arg(path.toHtmlEscaped()));
    }
    show();
    raise();
    activateWindow();
}
