/*
 * Paints a filled rounded rectangle, then strokes the same path.
 */
#include "Support/RoundedCard.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace tavlon {

void paintRoundedCard(QPainter& painter, const QRect& bounds, double radius, const QColor& fill, const QColor& outline)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Bounds of 10 by 10 at the origin give a path from 0.5 to 9.5, so the stroke covers whole
    // edge pixels.
    shape.addRoundedRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

} // namespace tavlon
