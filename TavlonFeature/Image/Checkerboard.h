#pragma once

#include <QtCore/QRectF>

class QPainter;

namespace tavlon {

// The fixed grey checkerboard behind images and colour swatches: light grey (white level 0.82)
// with dark cells (0.70) where row + column is odd, the top-left cell light, anchored at the
// rectangle's top-left corner. Drawn from one cached tile per cell size.
struct Checkerboard {
    static void paint(QPainter& painter, const QRectF& rect, qreal square);
};

} // namespace tavlon
