/*
 * Shows help topics in a text browser with Back and Close below it. ShowTopic() loads a file, or
 * writes a notice in its place, and brings the window to the front; PlaceBeside() only sizes and
 * moves it. HTML read from local files passes through HelpForThisSystem() on its way to the
 * browser, whether it was asked for by the program or reached by a link.
 */
#include "ui/qt/QtHelpWindow.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <QFile>

#include "ui/HelpText.h"

namespace {
constexpr int kWidth = 440;  // px
constexpr int kGap = 8;      // px between the wizard and the help

// Topics (and the links between them) are shown with this system's
// paragraphs only.
class CHelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type == QTextDocument::HtmlResource && name.isLocalFile()) {
            QFile file(name.toLocalFile());
            if (file.open(QIODevice::ReadOnly))
                return QString::fromStdString(HelpForThisSystem(file.readAll().toStdString()));
        }
        // Other resource types, such as pictures, and files that would not open take the browser's
        // usual way.
        return QTextBrowser::loadResource(type, name);
    }
};
}  // namespace

CQtHelpWindow::CQtHelpWindow() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("Help"));
    setObjectName(QStringLiteral("help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_pBrowser = new CHelpBrowser(this);
    m_pBrowser->setOpenExternalLinks(false);  // links between topics open here
    layout->addWidget(m_pBrowser, 1);
    auto* row = new QHBoxLayout();
    m_pBack = new QPushButton(QStringLiteral("Back"), this);
    m_pBack->setEnabled(false);
    m_pClose = new QPushButton(QStringLiteral("Close"), this);
    row->addWidget(m_pBack);
    row->addStretch(1);
    row->addWidget(m_pClose);
    layout->addLayout(row);
    connect(m_pBack, &QPushButton::clicked, m_pBrowser, &QTextBrowser::backward);
    connect(m_pBrowser, &QTextBrowser::backwardAvailable, m_pBack, &QPushButton::setEnabled);
    connect(m_pClose, &QPushButton::clicked, this, &QWidget::close);
    resize(kWidth, 480);
}

void CQtHelpWindow::ShowTopic(int topic, const QString& path)
{
    m_nTopic = topic;
    QFileInfo info(path);
    if (info.isFile() && info.isReadable()) {
        m_pBrowser->setSearchPaths({info.absolutePath()});
        m_pBrowser->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    } else {
        // The path is filled in last, so a percent sign in it is not taken for a place marker, and
        // it is escaped because the text is HTML.
        m_pBrowser->setHtml(QStringLiteral("<h3>Help topic %1 is not available</h3><p>The file %2 could not be opened.</p>")
                                .arg(topic)
                                .arg(path.toHtmlEscaped()));
    }
    // Back then covers only links followed from this topic, not topics asked for earlier.
    m_pBrowser->clearHistory();
    show();
    raise();
    activateWindow();
}

void CQtHelpWindow::PlaceBeside(const QWidget* owner)
{
    if (!owner || !owner->isVisible())
        return;
    QRect frame = owner->frameGeometry();
    QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    QRect room = screen ? screen->availableGeometry() : QRect();
    int height = std::max(frame.height(), 320);
    // QRect::right() is the last pixel inside, hence the + 1: an owner at 100 and 500 wide ends at
    // 599, and the help starts at 608.
    int x = frame.right() + 1 + kGap;
    if (room.isValid() && x + kWidth > room.right() + 1) {
        int left = frame.left() - kGap - kWidth;
        // With no room on either side the window goes to the screen's right edge and overlaps the
        // owner.
        x = left >= room.left() ? left : std::max(room.left(), room.right() + 1 - kWidth);
    }
    int y = frame.top();
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires; a window taller than the screen starts at its top.
    if (room.isValid())
        y = std::clamp(y, room.top(), std::max(room.top(), room.bottom() + 1 - height));
    resize(kWidth, height);
    move(x, y);
}

void CQtHelpWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
