// Draws the simulator's program icon (a bench power supply with a scope
// trace on its display) into PNG files at build time:
//   MakeIcon <out-256.png> <out-64.png> [<out-32.png>]
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <cstdlib>

namespace {

// The pointer is drawn straight up and then turned by angleDeg, clockwise when positive: -40 leans
// it to the left, 55 to the right.
void DrawKnob(QPainter& p, QPointF c, qreal r, qreal angleDeg)
{
    // The gradient's centre sits up and to the left, which places the highlight there. The far rim
    // is about 1.49 r away, past the gradient's 1.4 r, and so takes the last colour.
    QRadialGradient g(c - QPointF(r * 0.35, r * 0.35), r * 1.4);
    g.setColorAt(0, QColor(0xf4, 0xf6, 0xf8));
    g.setColorAt(0.6, QColor(0xa9, 0xb2, 0xbc));
    g.setColorAt(1, QColor(0x5d, 0x66, 0x70));
    p.setPen(QPen(QColor(0x12, 0x18, 0x1e), 4));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    // Save and restore enclose the move and the turn; otherwise later shapes would be drawn in the
    // knob's coordinates.
    p.save();
    p.translate(c);
    p.rotate(angleDeg);
    p.setPen(QPen(QColor(0x1b, 0x22, 0x2a), 6, Qt::SolidLine, Qt::RoundCap));
    // Negative y is upwards, so the mark runs from 0.2 r to 0.78 r above the centre.
    p.drawLine(QPointF(0, -r * 0.2), QPointF(0, -r * 0.78));
    p.restore();
}

// Derives highlight and shade from the one colour and lays a dark disc of 0.32 r over the middle
// as the socket. Pen and brush stay changed afterwards, so the next step in Draw has to set its
// own.
void DrawTerminal(QPainter& p, QPointF c, qreal r, QColor colour)
{
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.3), r * 1.3);
    g.setColorAt(0, colour.lighter(170));
    g.setColorAt(1, colour.darker(160));
    p.setPen(QPen(QColor(0x0c, 0x10, 0x14), 4));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawEllipse(c, r * 0.32, r * 0.32);
}

QImage Draw()
{
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; the fill also leaves the area around the cabinet
    // transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Shadow, then the cabinet.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    // Lies 10 to the right of and 10 below the cabinet, which covers all but its right and lower
    // edges.
    p.drawRoundedRect(QRectF(22, 46, 226, 186), 26, 26);
    QLinearGradient body(0, 36, 0, 224);
    body.setColorAt(0, QColor(0x4d, 0x5f, 0x73));
    body.setColorAt(1, QColor(0x1d, 0x27, 0x33));
    p.setPen(QPen(QColor(0x0e, 0x14, 0x1a), 6));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(12, 36, 228, 186), 24, 24);
    // Front panel inset.
    p.setPen(QPen(QColor(0x6e, 0x83, 0x98), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(24, 48, 204, 162), 16, 16);

    // Display with a pulse train, the traffic it plays.
    QRectF lcd(36, 62, 124, 78);
    QLinearGradient screen(0, lcd.top(), 0, lcd.bottom());
    screen.setColorAt(0, QColor(0x0c, 0x3a, 0x22));
    screen.setColorAt(1, QColor(0x04, 0x1a, 0x0e));
    p.setPen(QPen(QColor(0x05, 0x0a, 0x07), 5));
    p.setBrush(screen);
    p.drawRoundedRect(lcd, 8, 8);
    p.setPen(QPen(QColor(0x2b, 0x6e, 0x45), 1.5));
    // Gives grid lines at 56, 76, 96, 116, 136 and 156; the display's right edge is at 160.
    for (int x = 56; x < 160; x += 20)
        p.drawLine(QPointF(x, lcd.top() + 6), QPointF(x, lcd.bottom() - 6));
    p.drawLine(QPointF(lcd.left() + 6, lcd.center().y()), QPointF(lcd.right() - 6, lcd.center().y()));
    QPainterPath trace;
    const qreal lo = 120, hi = 82;
    trace.moveTo(44, lo);
    const qreal edges[] = {58, 72, 80, 94, 102, 124, 132, 146};
    bool high = false;
    // Each edge adds two points at the same x, first at the old level and then at the new one,
    // which makes a vertical step. The first pulse rises at 58 and falls at 72; the count of edges
    // is even, so the trace ends low as it began.
    for (qreal x : edges) {
        trace.lineTo(x, high ? hi : lo);
        high = !high;
        trace.lineTo(x, high ? hi : lo);
    }
    trace.lineTo(152, high ? hi : lo);
    p.setPen(QPen(QColor(0x7d, 0xff, 0xa6), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trace);

    DrawKnob(p, QPointF(198, 84), 22, -40);
    DrawKnob(p, QPointF(198, 142), 18, 55);
    DrawTerminal(p, QPointF(60, 180), 15, QColor(0xd6, 0x28, 0x28));
    DrawTerminal(p, QPointF(104, 180), 15, QColor(0x30, 0x30, 0x34));
    // Power lamp.
    QRadialGradient lamp(QPointF(150, 180), 18);
    lamp.setColorAt(0, QColor(0xd8, 0xff, 0xd0));
    lamp.setColorAt(0.45, QColor(0x3c, 0xe0, 0x5a));
    // Alpha 0 at the rim lets the glow fade into the panel instead of ending in a hard circle.
    lamp.setColorAt(1, QColor(0x3c, 0xe0, 0x5a, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(lamp);
    p.drawEllipse(QPointF(150, 180), 18, 18);
    p.setBrush(QColor(0x9c, 0xff, 0xa8));
    p.drawEllipse(QPointF(150, 180), 6, 6);
    // Power switch.
    p.setPen(QPen(QColor(0x0c, 0x10, 0x14), 3));
    p.setBrush(QColor(0xe8, 0xe8, 0xe0));
    p.drawRoundedRect(QRectF(180, 170, 34, 20), 5, 5);
    // Painting has to be finished before the image is handed out, as p would otherwise still be
    // active on it at the return.
    p.end();
    return img;
}

}  // namespace

// Returns 2 for missing arguments, 1 when a picture could not be saved and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s out256.png out64.png [out32.png]\n", argv[0]);
        return 2;
    }
    // Has to come before QGuiApplication, which chooses its platform plugin on construction;
    // offscreen lets a build machine without a display run this.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage big = Draw();
    bool ok = big.save(QString::fromLocal8Bit(argv[1]), "PNG");
    // The small sizes are scaled down from the one 256-pixel drawing, and after a failed save the
    // later ones are skipped.
    ok = ok && big.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(QString::fromLocal8Bit(argv[2]), "PNG");
    if (argc > 3)
        ok = ok && big.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(QString::fromLocal8Bit(argv[3]), "PNG");
    if (!ok)
        std::fprintf(stderr, "%s: cannot write the icon files\n", argv[0]);
    return ok ? 0 : 1;
}
