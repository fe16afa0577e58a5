/*
 * Mirrors the controls of a window model as Qt widgets inside a container. The constructor builds
 * a widget for each control of a known kind, copies the model's whole state into it through Sync,
 * and only then registers itself as the window's view. After that ControlChanged passes a bit mask
 * to Sync, which refreshes just the named parts. User input runs the other way: clicks go to
 * UserClicked and typing to SetWindowText, so the model stays the owner of the state and the
 * widgets follow it.
 */
#include "ui/qt/QtControlsView.h"

#include <algorithm>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "platform/Resources.h"
#include "ui/UiWindow.h"
#include "ui/qt/QtFocusStyle.h"

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The picture of a BITMAP (or ICON) resource (PNG bytes), or a plain panel of the
// control's size when the program carries none.
QPixmap Bitmap(const std::string& name, QSize fallbackSize)
{
    // A missing or undecodable BITMAP leaves the pixmap null, so the ICON of the same name gets
    // its turn before the plain panel does.
    QPixmap pixmap;
    for (const char* type : {"BITMAP", "ICON"})
        if (const CResource* r = FindResource(type, name.c_str()); r && pixmap.isNull())
            pixmap.loadFromData(r->data, static_cast<unsigned>(r->size));
    if (!pixmap.isNull())
        return pixmap;
    // A pixmap with a zero side is null and cannot be painted on, hence the minimum of one pixel
    // each way.
    pixmap = QPixmap(fallbackSize.expandedTo(QSize(1, 1)));
    pixmap.fill(QColor(0xD8, 0xDC, 0xE4));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x90, 0x98, 0xA8));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height, so the rectangle is shrunk to keep the right and bottom edges inside.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

// The picture with the control's text lines written into its text boxes,
// one line per box, centred, in the largest font that fits the box.
QPixmap WithPictureText(const QPixmap& picture, const std::vector<CPictureTextBox>* boxes, const std::string& text,
                        const QFont& font)
{
    if (!boxes || text.empty())
        return picture;
    // Painting detaches this copy from the shared pixmap data, so the caller's picture stays
    // without text.
    QPixmap out = picture;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QStringList lines = QString::fromStdString(text).split('\n');
    // Lines beyond the last box are dropped, and boxes beyond the last line stay empty.
    for (size_t i = 0; i < boxes->size() && i < static_cast<size_t>(lines.size()); ++i) {
        const CPictureTextBox& box = (*boxes)[i];
        QRect rect(box.x, box.y, box.cx, box.cy);
        QFont f = font;
        f.setBold(box.bold);
        // The search starts at four fifths of the box height and goes down: a box 20 high tries
        // 16, 15 and so on. Size 6 is the floor and is used without a fit test, so a very long
        // line can still be cut by its box.
        int px = std::max(6, box.cy * 4 / 5);
        for (; px > 6; --px) {
            f.setPixelSize(px);
            QFontMetrics m(f);
            if (m.horizontalAdvance(lines[i]) <= box.cx && m.height() <= box.cy + 2)
                break;
        }
        // When the loop runs down to 6, the font still holds the last size tried, or none if it
        // started at 6, so the size is set again.
        f.setPixelSize(px);
        painter.setFont(f);
        painter.setPen(QColor::fromRgb(box.rgb));
        painter.drawText(rect, Qt::AlignCenter, lines[i]);
    }
    return out;
}

// Arrow keys move the check through the radio group, skipping disabled
// buttons, as the old automatic radio buttons did.
class CRadioButton : public QRadioButton {
public:
    CRadioButton(QWidget* parent, CUiWindow& window, int id) : QRadioButton(parent), m_window(window), m_nId(id) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        int step = 0;
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            step = 1;
            break;
        default:
            QRadioButton::keyPressEvent(event);
            return;
        }
        // The model, not Qt, says which buttons form the group. If this button is not in it, `at`
        // stays -1 and the loop below does nothing.
        std::vector<CControl*> group = m_window.RadioGroup(m_nId);
        int n = static_cast<int>(group.size()), at = -1;
        for (int i = 0; i < n; ++i)
            if (group[i]->GetDlgCtrlID() == m_nId)
                at = i;
        for (int k = 1; at >= 0 && k < n; ++k) {
            // The double modulo wraps in both directions: in a group of 3, going up from index 0
            // gives (-1 % 3 + 3) % 3 = 2. As k stays below n, the search never comes back to the
            // starting button.
            CControl* next = group[((at + step * k) % n + n) % n];
            if (next->IsWindowEnabled() && next->IsWindowVisible()) {
                next->SetFocus();
                // Reported as a click, so the page sees an arrow key move the same way as a mouse
                // click.
                m_window.UserClicked(next->GetDlgCtrlID());
                break;
            }
        }
        // Accepted even when no other button could take the check, so that the arrow key does not
        // travel on to the parent widget.
        event->accept();
    }

private:
    CUiWindow& m_window;
    int m_nId;
};

// Gives the horizontal part only; callers add the vertical one. Centre wins when both style bits
// are set.
Qt::Alignment TextAlignment(unsigned style)
{
    Qt::Alignment h = Qt::AlignLeft;
    if (style & CS_CENTER)
        h = Qt::AlignHCenter;
    else if (style & CS_RIGHT)
        h = Qt::AlignRight;
    return h;
}

}  // namespace

// The units are computed from m_font, so m_font must stay declared before m_units in the class:
// members are initialised in declaration order.
CQtControlsView::CQtControlsView(CUiWindow& window, QWidget* container)
    : m_window(window),
      m_pContainer(container),
      m_font(CDialogUnits::TemplateFont(window.Template())),
      m_units(m_font)
{
    container->setFont(m_font);
    std::vector<QWidget*> groups;
    for (const auto& c : window.Controls()) {
        QWidget* w = Build(*c);
        if (!w)
            continue;
        m_widgets[c.get()] = w;
        // All bits set means the first full copy; Sync recognises this value and leaves the focus
        // alone.
        Sync(*c, w, ~0u);
        if (c->Kind() == EControlKind::GroupBox)
            groups.push_back(w);
    }
    // Frames stay behind the controls they hold.
    for (QWidget* g : groups)
        g->lower();
    // Registered last, so that the widget map is complete before the model has a view to notify.
    window.SetView(this);
}

CQtControlsView::~CQtControlsView()
{
    // The model may be gone before its view, so IsAlive must be asked before m_window is touched.
    // The second test keeps a view that has since replaced this one registered.
    if (CUiWindow::IsAlive(&m_window) && m_window.View() == this)
        m_window.SetView(nullptr);
}

// Takes the first enabled and visible button, edit or selectable text in the model's control
// order. A radio group without a usable checked button falls back to the button that was reached.
QWidget* CQtControlsView::FirstFocusWidget() const
{
    for (const auto& c : m_window.Controls()) {
        if (!c->IsWindowEnabled() || !c->IsWindowVisible())
            continue;
        EControlKind kind = c->Kind();
        bool selectable = kind == EControlKind::StaticText && (c->Template().style & CS_SELECTABLE);
        if (!c->IsButton() && kind != EControlKind::Edit && !selectable)
            continue;
        CControl* target = c.get();
        if (kind == EControlKind::RadioButton) {
            // A group takes the focus on its checked button, as dialogs do.
            for (CControl* r : m_window.RadioGroup(c->GetDlgCtrlID()))
                if (r->GetCheck() == BST_CHECKED && r->IsWindowEnabled() && r->IsWindowVisible())
                    target = r;
        }
        auto it = m_widgets.find(target);
        if (it != m_widgets.end() && it->second->focusPolicy() != Qt::NoFocus)
            return it->second;
    }
    return nullptr;
}

QSize CQtControlsView::TemplateSize() const
{
    return QSize(m_units.X(m_window.Template().cx), m_units.Y(m_window.Template().cy));
}

// IDC_STATIC is never matched, since several controls can share it and it would not name one of
// them.
QWidget* CQtControlsView::Widget(int id) const
{
    for (const auto& [control, widget] : m_widgets)
        if (control->GetDlgCtrlID() == id && id != IDC_STATIC)
            return widget;
    return nullptr;
}

// Creates and places the widget and connects its signals; text, check state, range and visibility
// are left to the Sync that follows. Returns null for a kind without a case, and the constructor
// then skips that control.
QWidget* CQtControlsView::Build(CControl& control)
{
    const CControlTemplate& t = control.Template();
    QRect rect = m_units.Rect(t.x, t.y, t.cx, t.cy);
    QWidget* w = nullptr;
    CUiWindow* window = &m_window;
    int id = t.id;
    switch (t.kind) {
    case EControlKind::StaticText: {
        auto* label = new QLabel(m_pContainer);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(!(t.style & CS_NOWRAP));
        label->setAlignment(TextAlignment(t.style) | Qt::AlignTop);
        if (t.style & (CS_BORDER | CS_SUNKEN))
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (t.style & CS_LARGE) {
            QFont big = m_font;
            big.setBold(true);
            // Three quarters of the control's pixel height, but at least 12: a control 40 pixels
            // high gets a 30 pixel font.
            big.setPixelSize(std::max(12, m_units.Y(t.cy) * 3 / 4));
            label->setFont(big);
            label->setAlignment(TextAlignment(t.style) | Qt::AlignVCenter);
        }
        if (t.style & CS_SELECTABLE) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setCursor(Qt::IBeamCursor);
        }
        w = label;
        break;
    }
    case EControlKind::BitmapStatic: {
        auto* label = new QLabel(m_pContainer);
        QPixmap pixmap = Bitmap(t.bitmap, rect.size());
        label->setPixmap(WithPictureText(pixmap, m_window.Template().PictureText(id), control.GetWindowText(), m_font));
        rect.setSize(pixmap.size());  // a bitmap static takes its picture's size
        w = label;
        break;
    }
    case EControlKind::GroupBox:
        w = new QGroupBox(m_pContainer);
        break;
    case EControlKind::PushButton:
    case EControlKind::DefPushButton: {
        auto* button = new QPushButton(m_pContainer);
        // Otherwise Qt could make a focused button the default one by itself; here the default
        // follows the model through CC_DEFAULT.
        button->setAutoDefault(false);
        UseFocusFrame(button);
        QObject::connect(button, &QPushButton::clicked, button, [window, id] { window->UserClicked(id); });
        w = button;
        break;
    }
    case EControlKind::CheckBox:
    case EControlKind::RadioButton: {
        QAbstractButton* button;
        if (t.kind == EControlKind::CheckBox) {
            button = new QCheckBox(m_pContainer);
        } else {
            auto* radio = new CRadioButton(m_pContainer, m_window, id);
            // All radio buttons share the container as parent, so Qt's own exclusivity would merge
            // separate groups into one.
            radio->setAutoExclusive(false);  // the model keeps the group
            button = radio;
        }
        CControl* model = &control;
        QObject::connect(button, &QAbstractButton::clicked, button, [window, id, model, button] {
            window->UserClicked(id);
            // The page may have put the state back; show what the model holds.
            button->setChecked(model->GetCheck() == BST_CHECKED);
        });
        w = button;
        break;
    }
    case EControlKind::Edit: {
        auto* edit = new QLineEdit(m_pContainer);
        if (t.style & CS_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        edit->setAlignment(TextAlignment(t.style) | Qt::AlignVCenter);
        edit->setFrame((t.style & CS_BORDER) != 0);
        edit->setReadOnly((t.style & CS_READONLY) != 0);
        CControl* model = &control;
        // textEdited fires for the user's typing but not for setText, so text written by Sync is
        // not sent back to the model.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [model](const QString& text) { model->SetWindowText(text.toStdString()); });
        w = edit;
        break;
    }
    case EControlKind::ProgressBar: {
        auto* bar = new QProgressBar(m_pContainer);
        bar->setTextVisible(false);
        w = bar;
        break;
    }
    }
    if (!w)
        return nullptr;
    w->setGeometry(rect);
    if (id != IDC_STATIC)
        w->setObjectName(QString::number(id));
    return w;
}

void CQtControlsView::ControlChanged(CControl& control, unsigned what)
{
    auto it = m_widgets.find(&control);
    if (it == m_widgets.end())
        return;
    Sync(control, it->second, what);
    // Called after Sync, so the callback finds the bar already at its new position.
    if ((what & CC_PROGRESS) && m_progress && control.Kind() == EControlKind::ProgressBar)
        m_progress(control);
}

// Each block casts the widget first, so a bit that does not suit the widget's type has no effect.
// The order matters when several bits come together: text before selection, because setText clears
// the selection, and enabling and showing before focus.
void CQtControlsView::Sync(CControl& control, QWidget* w, unsigned what)
{
    EControlKind kind = control.Kind();
    if (what & CC_TEXT) {
        QString text = Q(control.GetWindowText());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A picture with text is drawn afresh from the resource, as painting over the label's
            // present pixmap would leave the old text underneath.
            if (kind == EControlKind::StaticText)
                label->setText(text);
            else if (const auto* boxes = m_window.Template().PictureText(control.GetDlgCtrlID());
                     kind == EControlKind::BitmapStatic && boxes && control.GetDlgCtrlID() != IDC_STATIC)
                label->setPixmap(WithPictureText(Bitmap(control.Template().bitmap, w->size()), boxes,
                                                 control.GetWindowText(), m_font));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // Setting equal text would still move the caret to the end, which would disturb
            // someone typing in the middle of the field.
            if (edit->text() != text)
                edit->setText(text);
        }
    }
    if (what & CC_CHECK)
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->isCheckable())
            button->setChecked(control.GetCheck() == BST_CHECKED);
    if (what & CC_ENABLED)
        w->setEnabled(control.IsWindowEnabled());
    if (what & CC_VISIBLE)
        w->setVisible(control.IsWindowVisible());
    if (what & CC_PROGRESS)
        if (auto* bar = qobject_cast<QProgressBar*>(w)) {
            int lo, hi;
            control.GetRange(lo, hi);
            // An empty range is widened by one, as Qt shows 0 to 0 as a busy indicator. The range
            // goes before the value because setValue ignores values outside the current range.
            bar->setRange(lo, hi > lo ? hi : lo + 1);
            bar->setValue(control.GetPos());
        }
    if (what & CC_DEFAULT)
        if (auto* button = qobject_cast<QPushButton*>(w))
            button->setDefault(control.IsDefault());
    // Qt wants a start and a length: a selection from 2 to 5 becomes start 2, length 3.
    if (what & CC_SELECTION)
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setSelection(control.SelStart(), control.SelEnd() - control.SelStart());
    if (what & CC_TONE) {
        // Starting from the parent's palette rather than the widget's own drops an earlier tone
        // when the control goes back to Plain.
        QPalette palette = w->parentWidget() ? w->parentWidget()->palette() : w->palette();
        if (control.Tone() != EControlTone::Plain)
            palette.setColor(QPalette::WindowText, QColor(QRgb(ControlToneRgb(control.Tone()))));
        w->setPalette(palette);
    }
    if ((what & CC_FOCUS) && what != ~0u)
        w->setFocus(Qt::OtherFocusReason);
}
