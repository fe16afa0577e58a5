/*
 * Draws focused push buttons through a proxy style that removes the focus state from the button's
 * own drawing and adds a dotted frame on top; one style object serves every button passed in.
 */
#include "ui/qt/QtFocusStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>

namespace {

class CFocusFrameStyle : public QProxyStyle {
public:
    // Passing the name gives the proxy a base style of its own; handing it the application's style
    // object would make the proxy its owner.
    CFocusFrameStyle() : QProxyStyle(QApplication::style()->name()) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButton || !button || !(button->state & State_HasFocus)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The style's own focus look resembles its default-button look:
        // draw the button without it, then the dotted frame.
        QStyleOptionButton plain = *button;
        plain.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &plain, painter, widget);
        QRect r = subElementRect(SE_PushButtonFocusRect, &plain, widget);
        if (!r.isValid() || r.width() < 8 || r.height() < 6)
            r = option->rect.adjusted(4, 4, -4, -4);
        painter->save();
        QPen pen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so 40 x 20
        // is drawn as 39 x 19 to stay inside.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

QStyle* FocusFrameStyle()
{
    // The pointer turns null if the application deletes the style, so a later call builds a new
    // one.
    static QPointer<QStyle> style;
    if (!style) {
        style = new CFocusFrameStyle;
        style->setParent(qApp);  // lives as long as the application
    }
    return style;
}

}  // namespace

void UseFocusFrame(QPushButton* button)
{
    button->setStyle(FocusFrameStyle());
}
