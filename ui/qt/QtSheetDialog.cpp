/*
 * Draws a property sheet as a wizard window of fixed size: a client area that holds the header
 * band, the watermark and one container per page, above a row of buttons. The constructor builds
 * the fixed parts and then registers itself as the sheet's view; from there the sheet drives it.
 * PageCreated() makes a page's hidden widgets, PageActivating() notes the page about to come, and
 * ActivePageChanged() or PageActivating(nullptr) settles the change. Clicks go back to the sheet
 * by control id. Once detached, the dialog no longer passes clicks or help requests on.
 */
#include "ui/qt/QtSheetDialog.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Resources.h"
#include "ui/PropertySheetEx.h"
#include "ui/WaitLine.h"
#include "ui/qt/QtControlsView.h"
#include "ui/qt/QtFocusStyle.h"
#include "ui/qt/QtIconicStart.h"

namespace {

// An empty name, a missing resource and data that cannot be decoded all give a null pixmap, which
// the callers test for before they choose a substitute.
QPixmap LoadBitmap(const std::string& name)
{
    QPixmap pixmap;
    if (name.empty())
        return pixmap;
    if (const CResource* r = FindResource("BITMAP", name.c_str()))
        pixmap.loadFromData(r->data, static_cast<unsigned>(r->size));
    return pixmap;
}

// The plain watermark when the program carries no picture: a band of the
// wizard's blue with a lighter edge.
QPixmap FallbackWatermark(QSize size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(0x1F, 0x4E, 0x96));
    gradient.setColorAt(1, QColor(0x5B, 0x8B, 0xD0));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

// Widens a header picture to the band, right-aligned, by drawing its left
// edge over the gap, so that a picture made for a narrower window still
// fills the band.
QPixmap FitHeader(const QPixmap& picture, int width)
{
    if (picture.width() >= width)
        return picture;
    QPixmap band(width, picture.height());
    QPainter painter(&band);
    int gap = width - picture.width();
    // The one-pixel left column is stretched over the gap: a 500 px picture in a 600 px band gets
    // 100 px of it, then the picture itself from x = 100.
    painter.drawPixmap(QRect(0, 0, gap, picture.height()), picture, QRect(0, 0, 1, picture.height()));
    painter.drawPixmap(gap, 0, picture);
    return band;
}

// Lengthens a watermark to the page's height by drawing its bottom row
// over the rest.
QPixmap FitWatermark(const QPixmap& picture, int height)
{
    if (picture.height() >= height)
        return picture;
    QPixmap tall(picture.width(), height);
    QPainter painter(&tall);
    painter.drawPixmap(0, 0, picture);
    // A picture 300 px high on a 400 px page has its row 299 stretched over the lower 100 px.
    painter.drawPixmap(QRect(0, picture.height(), picture.width(), height - picture.height()), picture,
                       QRect(0, picture.height() - 1, picture.width(), 1));
    return tall;
}

// The fill flag is needed as well as the colour, since a child widget does not paint its Window
// colour by default.
void SetBackground(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The first page's template decides the font, and with it the dialog units, for the whole sheet; a
// sheet without pages takes the font of a default template.
QFont SheetFont(const CPropertySheetEx& sheet)
{
    CDialogTemplate t;
    if (sheet.GetPageCount() > 0)
        t = sheet.GetPage(0)->Template();
    return CDialogUnits::TemplateFont(t);
}

}  // namespace

CQtSheetDialog::CQtSheetDialog(CPropertySheetEx& sheet, QWidget* parent)
    : CQtTopWindow(sheet, parent), m_sheet(sheet), m_units(SheetFont(sheet))
{
    QFont font = SheetFont(sheet);
    setFont(font);
    // Width and height grow separately, so pages of 300 x 140 and 200 x 160 px give an area of 300
    // x 160 that holds both.
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        const CDialogTemplate& t = sheet.GetPage(i)->Template();
        m_pageSize = m_pageSize.expandedTo(QSize(m_units.X(t.cx), m_units.Y(t.cy)));
    }
    // Reached when there are no pages or their templates leave a width or height of zero.
    if (m_pageSize.isEmpty())
        m_pageSize = QSize(m_units.X(320), m_units.Y(180));

    QPixmap header = LoadBitmap(sheet.HeaderBitmap());
    // Taken before FitHeader(), which changes only the width.
    m_nHeaderHeight = header.isNull() ? m_units.Y(36) : header.height();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The window takes the size its layout asks for and cannot be resized by the user, so the
    // fixed geometry below stays right.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    m_nPagePad = m_units.Y(6);
    m_pClient = new QWidget(this);
    // The 2 is the height of the line under the header. PlacePage() uses the same sum to find
    // where an interior page begins, so the two must change together.
    m_pClient->setFixedSize(m_pageSize.width(), m_nHeaderHeight + 2 + m_nPagePad + m_pageSize.height());
    outer->addWidget(m_pClient);

    // Exterior pages: the watermark at the left of a white page.
    QPixmap watermark = LoadBitmap(sheet.WatermarkBitmap());
    if (watermark.isNull())
        watermark = FallbackWatermark(QSize(m_units.X(109), m_pClient->height()));
    watermark = FitWatermark(watermark, m_pClient->height());
    m_pWatermark = new QLabel(m_pClient);
    m_pWatermark->setPixmap(watermark);
    m_pWatermark->setGeometry(QRect(QPoint(0, 0), watermark.size()));
    m_pWatermark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pWatermark->hide();

    // Interior pages: the header band, white, with the title in bold.
    m_pHeader = new QWidget(m_pClient);
    m_pHeader->setGeometry(0, 0, m_pageSize.width(), m_nHeaderHeight);
    SetBackground(m_pHeader, Qt::white);
    m_pHeaderPicture = new QLabel(m_pHeader);
    if (!header.isNull()) {
        // The header picture sits at the right of the band, as in the Wizard97 look.
        header = FitHeader(header, m_pageSize.width());
        m_pHeaderPicture->setPixmap(header);
        // A picture wider than the band gets a negative x and loses its left part: 700 px in a 600
        // px band sits at -100.
        m_pHeaderPicture->setGeometry(QRect(QPoint(m_pageSize.width() - header.width(), 0), header.size()));
    }
    QFont bold = font;
    bold.setBold(true);
    m_pTitle = new QLabel(m_pHeader);
    m_pTitle->setFont(bold);
    m_pTitle->setTextFormat(Qt::PlainText);
    m_pTitle->setGeometry(m_units.X(15), m_units.Y(8), m_pageSize.width() - m_units.X(30), m_units.Y(10));
    m_pSubTitle = new QLabel(m_pHeader);
    m_pSubTitle->setTextFormat(Qt::PlainText);
    m_pSubTitle->setGeometry(m_units.X(25), m_units.Y(19), m_pageSize.width() - m_units.X(40), m_units.Y(10));
    // The header mark: a badge at the right end of the title line.
    m_pMark = new QLabel(m_pHeader);
    m_pMark->setObjectName(QStringLiteral("headerMark"));
    m_pMark->setTextFormat(Qt::PlainText);
    m_pMark->setFont(bold);
    m_pMark->setAlignment(Qt::AlignCenter);
    m_pMark->setStyleSheet(QStringLiteral("QLabel { background: #C8501E; color: white; border-radius: 3px; padding: 1px 6px; }"));
    m_pMark->hide();

    auto* line = new QFrame(m_pClient);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, m_nHeaderHeight, m_pageSize.width(), 2);
    m_pHeaderLine = line;

    // The wait line, in the header band where a subtitle would stand (the
    // pages have none), so it covers nothing the page draws.
    m_pWait = new QWidget(m_pHeader);
    m_pWait->setObjectName(QStringLiteral("waitLine"));
    auto* waitRow = new QHBoxLayout(m_pWait);
    waitRow->setContentsMargins(0, 0, 0, 0);
    m_pWaitBar = new QProgressBar(m_pWait);
    m_pWaitBar->setTextVisible(false);
    m_pWaitBar->setFixedSize(m_units.X(60), m_units.Y(7));
    m_pWaitText = new QLabel(m_pWait);
    m_pWaitText->setTextFormat(Qt::PlainText);
    waitRow->addWidget(m_pWaitBar);
    waitRow->addWidget(m_pWaitText, 1);
    m_pWait->setGeometry(m_units.X(25), m_units.Y(19), m_pageSize.width() - m_units.X(25) - m_units.X(48),
                         m_units.Y(10));
    m_pWait->hide();

    auto* bottomLine = new QFrame(this);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setFrameShadow(QFrame::Sunken);
    outer->addWidget(bottomLine);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(m_units.X(7), m_units.Y(7), m_units.X(7), m_units.Y(7));
    row->setSpacing(m_units.X(4));
    outer->addLayout(row);
    for (const auto& c : sheet.Controls()) {
        int id = c->GetDlgCtrlID();
        auto* button = new QPushButton(this);
        // Buttons in a QDialog are auto-default unless told otherwise, and would take the default
        // look with the focus. Here only the model's CC_DEFAULT decides.
        button->setAutoDefault(false);
        UseFocusFrame(button);
        button->setFixedSize(m_units.X(50), m_units.Y(14));
        button->setObjectName(QString::number(id));
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (!IsDetached())
                m_sheet.UserClicked(id);
        });
        m_buttons[id] = button;
        // Help goes in at once, with the stretch that pushes the rest to the right. The other
        // buttons are only created in this loop and join the row below, in a fixed order whatever
        // order the sheet lists them in.
        if (id == IDHELP) {
            row->addWidget(button);
            row->addStretch(1);
        }
        SyncButton(*c, ~0u);
    }
    // The sheet must have supplied these three and Cancel, because operator[] would add a null
    // entry for an id it does not find.
    for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH})
        row->addWidget(m_buttons[id]);
    row->addSpacing(m_units.X(7));
    row->addWidget(m_buttons[IDCANCEL]);

    // Registered only now, when the widgets that the sheet's callbacks touch all exist.
    sheet.SetView(this);
    WindowTextChanged();
}

CQtSheetDialog::~CQtSheetDialog()
{
    // Has the page views released while the dialog's other members still stand.
    if (!IsDetached())
        Detach();
}

void CQtSheetDialog::Detach()
{
    CQtTopWindow::Detach();
    m_pages.clear();  // the page views let go of their pages
    // The sheet may be gone before its window, so IsAlive() has to come before any call on it. The
    // View() test leaves alone a view that has since taken this one's place.
    if (CUiWindow::IsAlive(&m_sheet) && m_sheet.View() == this)
        m_sheet.SetView(nullptr);
}

QPushButton* CQtSheetDialog::Button(int id) const
{
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

CQtControlsView* CQtSheetDialog::PageView(const CPropertyPageEx& page) const
{
    auto it = m_pages.find(&page);
    // The map owns the view, so the pointer is good only until PageRemoved() or Detach().
    return it == m_pages.end() ? nullptr : it->second.view.get();
}

void CQtSheetDialog::ControlChanged(CControl& control, unsigned what)
{
    SyncButton(control, what);
}

// Applies only the properties whose bits are set in `what`, and ignores a control that has no
// button here.
void CQtSheetDialog::SyncButton(CControl& control, unsigned what)
{
    QPushButton* button = Button(control.GetDlgCtrlID());
    if (!button)
        return;
    if (what & CC_TEXT)
        button->setText(QString::fromStdString(control.GetWindowText()));
    if (what & CC_ENABLED)
        button->setEnabled(control.IsWindowEnabled());
    if (what & CC_VISIBLE)
        button->setVisible(control.IsWindowVisible());
    if (what & CC_DEFAULT)
        button->setDefault(control.IsDefault());
    // The constructor's first sync passes all bits; without this exception each new button would
    // take the focus in turn.
    if ((what & CC_FOCUS) && what != ~0u)
        button->setFocus(Qt::OtherFocusReason);
}

void CQtSheetDialog::WindowTextChanged()
{
    setWindowTitle(QString::fromStdString(m_sheet.DisplayedCaption()));
}

void CQtSheetDialog::ShowStateChanged(int cmdShow)
{
    switch (cmdShow) {
    case SW_HIDE:
        hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        ShowMinimised(this);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        showNormal();
        break;
    default:
        show();
        break;
    }
}

// An exterior page covers the whole client area. An interior one starts below the band: with a 58
// px header and 10 px of padding, at y = 70.
void CQtSheetDialog::PlacePage(const CPropertyPageEx& page, QWidget* container)
{
    if (page.HidesHeader())
        container->setGeometry(0, 0, m_pageSize.width(), m_pClient->height());
    else
        container->setGeometry(0, m_nHeaderHeight + 2 + m_nPagePad, m_pageSize.width(), m_pageSize.height());
}

void CQtSheetDialog::PageCreated(CPropertyPageEx& page)
{
    auto* container = new QWidget(m_pClient);
    container->setProperty("vorlaneUiWindow", QVariant::fromValue(static_cast<void*>(&page)));
    PlacePage(page, container);
    container->hide();
    CPageWidgets widgets{container, std::make_unique<CQtControlsView>(page, container)};
    CPropertyPageEx* p = &page;
    // m_progress is read when a bar moves, not here, so a hook set after the page was made still
    // gets the calls.
    widgets.view->SetProgressHook([this, p](CControl& control) {
        if (m_progress)
            m_progress(*p, control);
    });
    m_pages[&page] = std::move(widgets);
}

void CQtSheetDialog::PageRemoved(CPropertyPageEx& page)
{
    auto it = m_pages.find(&page);
    if (it == m_pages.end())
        return;
    QWidget* container = it->second.container;
    m_pages.erase(it);  // the view lets go of the page first
    container->hide();
    // Deletion waits for the event loop, as the removal may come from a signal of one of these
    // very widgets.
    container->deleteLater();
}

// Changes only what is drawn; which page is active or pending is the callers' business. Null hides
// every page and leaves the header and background as they were.
void CQtSheetDialog::ShowPage(CPropertyPageEx* page)
{
    m_pShown = page;
    for (auto& [p, widgets] : m_pages)
        widgets.container->setVisible(p == page);
    if (!page)
        return;
    bool exterior = page->HidesHeader();
    m_pHeader->setVisible(!exterior);
    m_pHeaderLine->setVisible(!exterior);
    m_pWatermark->setVisible(exterior);
    if (exterior)
        SetBackground(m_pClient, Qt::white);
    else
        m_pClient->setAutoFillBackground(false);
    m_pTitle->setText(QString::fromStdString(page->HeaderTitle()));
    m_pSubTitle->setText(QString::fromStdString(page->HeaderSubTitle()));
    PlaceMark();
    if (auto it = m_pages.find(page); it != m_pages.end()) {
        // Placed again because HidesHeader() may answer differently now than when the page was
        // created. Raising it puts it over the watermark, which shares the client area.
        PlacePage(*page, it->second.container);
        it->second.container->raise();
    }
}

void CQtSheetDialog::ActivePageChanged(CPropertyPageEx* page)
{
    m_pPending = nullptr;
    ShowPage(page);
    if (!page)
        return;
    // After the work the activation posted (the buttons it set), so that a
    // button disabled meanwhile does not keep or steal the focus.
    QTimer::singleShot(0, this, [this] {
        // The sheet can let go of the dialog before the timer fires, and FocusFirstControl() calls
        // into the sheet.
        if (!IsDetached())
            FocusFirstControl();
    });
    if (m_activated)
        m_activated(*page);
}

void CQtSheetDialog::PageActivating(CPropertyPageEx* page)
{
    // The pending test reports the page being left once per change: if A is shown and B gives way
    // to C, the call for C finds B pending and stays silent. The lookup in m_pages keeps a removed
    // page from being dereferenced.
    if (page) {
        // The page that is left, before the new one changes the buttons.
        if (m_pShown && m_pShown != page && !m_pPending && m_leaving && m_pages.count(m_pShown))
            m_leaving(*m_pShown);
        m_pPending = page;
        return;
    }
    // Refused: if the page was drawn for a box, the active page returns.
    bool drawn = m_pPending && m_pShown == m_pPending;
    // Cleared only after the comparison above, which needs it. If the pending page was never
    // drawn, the old one is still on view and nothing has to be redrawn.
    m_pPending = nullptr;
    if (drawn)
        ShowPage(m_sheet.GetActivePage());
}

// Draws the coming page before its activation is settled, so that a box opened meanwhile stands
// over the right page. repaint() paints at once, without waiting for the event loop.
void CQtSheetDialog::ShowPendingPage()
{
    if (!m_pPending || m_pShown == m_pPending || !m_pages.count(m_pPending))
        return;
    ShowPage(m_pPending);
    repaint();
}

// Tries the page's own controls first, then the default button, then the buttons in the fixed
// order below, taking the first that is visible and enabled. If none is, the focus stays where it
// was.
void CQtSheetDialog::FocusFirstControl()
{
    CPropertyPageEx* page = m_sheet.GetActivePage();
    QWidget* target = nullptr;
    if (CQtControlsView* view = page ? PageView(*page) : nullptr)
        target = view->FirstFocusWidget();
    auto usable = [](QPushButton* b) { return b && b->isVisible() && b->isEnabled(); };
    if (!target)
        for (auto& [id, button] : m_buttons)
            if (usable(button) && button->isDefault())
                target = button;
    if (!target)
        for (int id : {ID_WIZNEXT, ID_WIZFINISH, ID_WIZBACK, IDCANCEL, IDHELP})
            if (usable(Button(id))) {
                target = Button(id);
                break;
            }
    if (target)
        target->setFocus(Qt::TabFocusReason);
}

void CQtSheetDialog::HeaderMarkChanged()
{
    m_pMark->setText(QString::fromStdString(m_sheet.HeaderMark()));
    PlaceMark();
}

void CQtSheetDialog::PlaceMark()
{
    if (m_sheet.HeaderMark().empty()) {
        m_pMark->hide();
        return;
    }
    m_pMark->adjustSize();
    // Left of the header picture's symbol, level with the title.
    int right = m_pageSize.width() - m_units.X(44);
    // The right edge is fixed and the badge grows to the left, so a longer text never moves
    // towards the picture's symbol.
    QSize size = m_pMark->sizeHint();
    m_pMark->setGeometry(right - size.width(), m_units.Y(7), size.width(), size.height());
    m_pMark->show();
    m_pMark->raise();
}

void CQtSheetDialog::BeginWait(uint32_t ms)
{
    // At least 1, because a QProgressBar with the range 0 to 0 shows a busy animation instead of a
    // value.
    m_dwWaitMs = std::max<uint32_t>(ms, 1);
    m_bCancelNoticed = false;
    m_pWaitBar->setRange(0, static_cast<int>(m_dwWaitMs));
    // Comes after the flag is reset and the range is set, since the text depends on the one and
    // the bar on the other.
    UpdateWait(ms);
    m_pWait->show();
    m_pWait->raise();
}

void CQtSheetDialog::UpdateWait(uint32_t leftMs)
{
    m_dwWaitLeft = leftMs;
    m_pWaitText->setText(QString::fromStdString(WaitLineText(leftMs, m_bCancelNoticed)));
    // The bar runs down from full: with 2500 ms left of 10000 it stands at a quarter. The min
    // keeps a longer remainder within the range, as setValue() ignores values outside it.
    m_pWaitBar->setValue(static_cast<int>(std::min(leftMs, m_dwWaitMs)));
}

void CQtSheetDialog::NoteCancelDuringWait()
{
    m_bCancelNoticed = true;
    // setDown() changes only the look and emits no click, so the button stays pressed in until
    // EndWait() without cancelling a second time.
    if (QPushButton* cancel = Button(IDCANCEL))
        cancel->setDown(true);
    // Repeats the last remaining time so that the text takes up the noted cancel at once, not at
    // the next update.
    UpdateWait(m_dwWaitLeft);
}

void CQtSheetDialog::EndWait()
{
    m_pWait->hide();
    if (QPushButton* cancel = Button(IDCANCEL))
        cancel->setDown(false);
    m_bCancelNoticed = false;
}

void CQtSheetDialog::HelpRequested()
{
    // Goes through the sheet like a press of its Help button, so both ways of asking for help end
    // in the same place.
    if (!IsDetached())
        m_sheet.PressButton(PSBTN_HELP);
}
