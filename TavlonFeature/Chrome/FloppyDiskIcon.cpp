/*
 * Strokes one outline, built by path() for a square of a given edge, either onto the widget or
 * into a pixmap. Both routes go through strokeFloppy(), so shape and line width scale alike. The
 * widget takes its colour from the palette at construction, and setColor() replaces it later.
 */
#include "Chrome/FloppyDiskIcon.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace tavlon {

FloppyDiskIcon::FloppyDiskIcon(QWidget* parent)
    : QWidget(parent)
    , color_(palette().color(QPalette::WindowText))
{
    setAccessibleName(QStringLiteral("Save"));
}

void FloppyDiskIcon::setColor(const QColor& color)
{
    color_ = color;
    update();
}

QPainterPath FloppyDiskIcon::path(qreal s)
{
    // For an edge of 100 the corner is cut from (74, 0) to (100, 26), the upper rectangle spans x
    // 26 to 68, and the lower one 22 to 78.
    const qreal c = 0.26 * s;
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(s - c, 0);
    path.lineTo(s, c);
    path.lineTo(s, s);
    path.lineTo(0, s);
    path.closeSubpath();
    path.addRect(QRectF(0.26 * s, 0, 0.42 * s, 0.34 * s));
    path.addRect(QRectF(0.22 * s, 0.55 * s, 0.56 * s, 0.45 * s));
    return path;
}

static void strokeFloppy(QPainter& painter, qreal s, const QColor& color)
{
    QPen pen(color, FloppyDiskIcon::lineWidth(s), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(FloppyDiskIcon::path(s));
}

QPixmap FloppyDiskIcon::pixmap(qreal edge, const QColor& color, qreal devicePixelRatio)
{
    // The edge is rounded up before scaling: 12.5 at ratio 2 gives 26 device pixels. Setting the
    // ratio afterwards lets the painter keep working in unscaled units.
    QPixmap pixmap(QSize(qCeil(edge), qCeil(edge)) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    strokeFloppy(painter, edge, color);
    return pixmap;
}

void FloppyDiskIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal s = edge(width(), height());
    // Centres the square: a 30 by 20 widget gets an edge of 20, shifted 5 to the right.
    painter.translate((width() - s) / 2, (height() - s) / 2);
    strokeFloppy(painter, s, color_);
}

} // namespace tavlon
