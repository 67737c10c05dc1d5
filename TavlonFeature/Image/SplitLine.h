#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>

namespace tavlon {

// The split view's dividing line: two positions along the border of the area it divides, 0 to
// 4 clockwise from the top-left corner (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left),
// relative to that area, so the ends keep their places whatever the zoom. Pure geometry; a
// position that is not finite maps to the top-left corner.
struct SplitLine {
    double a = 0.5;
    double b = 2.5;

    // The vertical line through the middle.
    static constexpr SplitLine centred() { return {0.5, 2.5}; }

    // The position reduced into 0…4 (4 stays 4).
    static double normalized(double t);
    static QPointF point(double t, const QSizeF& size);
    // The polygon where the left image (side 0) or the right image (side 1) shows.
    QList<QPointF> region(int side, const QSizeF& size) const;
    static double segmentDistance(const QPointF& p, const QPointF& from, const QPointF& to);
    static double nearestPosition(const QPointF& p, const QSizeF& size);
    // Where an end may rest: never on the other end's edge nor within 0.2 of it round a corner.
    static double keepApart(double candidate, double other);

    bool operator==(const SplitLine&) const = default;
};

} // namespace tavlon
