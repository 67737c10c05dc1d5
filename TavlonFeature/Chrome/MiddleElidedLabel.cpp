/*
 * Paints its text itself rather than through QLabel, cut to the current width at each paint, so a
 * layout can make the label narrower than its text.
 */
#include "Chrome/MiddleElidedLabel.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

namespace tavlon {

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label; the height stays QLabel's.
    return { 0, QLabel::minimumSizeHint().height() };
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QString shown = fontMetrics().elidedText(text(), mode_, contentsRect().width());
    painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace tavlon
