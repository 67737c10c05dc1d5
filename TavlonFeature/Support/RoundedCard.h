#pragma once

class QColor;
class QPainter;
class QRect;

namespace tavlon {

// Fills a rounded card over bounds and outlines it with a one-pixel line on the half-pixel inset, so
// the outline stays crisp. Leaves the painter's pen on the outline.
void paintRoundedCard(QPainter& painter, const QRect& bounds, double radius, const QColor& fill, const QColor& outline);

} // namespace tavlon
