/*
 * Converts between positions along a rectangle's border and points in it, and splits the rectangle
 * into two polygons along the line joining two such positions. The whole part of a position
 * selects the edge and the fraction the place on it, so wrapping through normalized comes before
 * any edge is chosen.
 */
#include "Image/SplitLine.h"

#include <algorithm>
#include <cmath>

namespace tavlon {

double SplitLine::normalized(double t)
{
    if (!std::isfinite(t))
        return 0.0;
    // Truncation keeps the sign, so -0.5 stays -0.5 here and becomes 3.5 below, while 9.5 becomes
    // 1.5. A negative too tiny to register against 4 ends up as exactly 4, which point() handles
    // in its default case.
    double u = t - 4.0 * std::trunc(t / 4.0);
    if (u < 0)
        u += 4.0;
    return u;
}

QPointF SplitLine::point(double t, const QSizeF& size)
{
    const double u = normalized(t);
    const double w = size.width();
    const double h = size.height();
    // The bottom and left edges run backwards to keep the order clockwise: in a 200 by 100 area,
    // 2.25 gives (150, 100).
    switch (static_cast<int>(std::floor(u))) {
    case 0: return {w * u, 0};
    case 1: return {w, h * (u - 1)};
    case 2: return {w * (1 - (u - 2)), h};
    default: return {0, h * (1 - (u - 3))};
    }
}

QList<QPointF> SplitLine::region(int side, const QSizeF& size) const
{
    const QPointF p = point(a, size);
    const QPointF q = point(b, size);
    QList<QPointF> points {p, q};
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const QPointF corners[] = {{0, 0}, {size.width(), 0}, {size.width(), size.height()}, {0, size.height()}};
    for (const QPointF& corner : corners) {
        const bool right = (corner.x() - p.x()) * dy > (corner.y() - p.y()) * dx;
        if ((side == 1) == right)
            points.push_back(corner);
    }
    if (points.size() >= 3) {
        QPointF centre;
        for (const QPointF& point : points)
            centre += point;
        centre /= double(points.size());
        // A rectangle cut by a line is convex, so sorting by angle around the mean point yields
        // its outline. With both ends on one edge, one side may hold just those two points and
        // encloses no area.
        std::stable_sort(points.begin(), points.end(), [&](const QPointF& m, const QPointF& n) {
            return std::atan2(m.y() - centre.y(), m.x() - centre.x()) < std::atan2(n.y() - centre.y(), n.x() - centre.x());
        });
    }
    return points;
}

double SplitLine::segmentDistance(const QPointF& p, const QPointF& from, const QPointF& to)
{
    const QPointF d = to - from;
    const double length = d.x() * d.x() + d.y() * d.y();
    QPointF nearest = from;
    if (length > 1e-9) {
        // Clamping makes points past an end measure to that end: from (0, 0) to (100, 0), the
        // point (130, 40) gives t = 1.3, cut to 1, and a distance of 50.
        double t = ((p.x() - from.x()) * d.x() + (p.y() - from.y()) * d.y()) / length;
        t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
        nearest = from + t * d;
    }
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

double SplitLine::nearestPosition(const QPointF& p, const QSizeF& size)
{
    const double w = std::max(size.width(), 0.000001);
    const double h = std::max(size.height(), 0.000001);
    const double x = p.x();
    const double y = p.y();
    const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    // Squared distance to each edge's line, paired with the position on that edge. For (150, 90)
    // in 200 by 100 the bottom wins with 100, giving 2.25. Ties go to the earlier row.
    const double candidates[4][2] = {
        {y * y, unit(x / w)},
        {(x - w) * (x - w), 1 + unit(y / h)},
        {(y - h) * (y - h), 2 + (1 - unit(x / w))},
        {x * x, 3 + (1 - unit(y / h))},
    };
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (candidates[i][0] < candidates[best][0])
            best = i;
    }
    return candidates[best][1];
}

double SplitLine::keepApart(double candidate, double other)
{
    const double o = normalized(other);
    const double k = std::floor(o);
    // The barred span is the other end's whole edge, stretched where needed to 0.2 on both sides
    // of that end: 0.5 bars 0 to 1, and 0.9 bars 0 to 1.1.
    const double lo = std::min(o - 0.2, k);
    const double hi = std::max(k + 1, o + 0.2);
    double c = normalized(candidate);
    // Brings the candidate within half a turn of the other end, so the span test works across the
    // top-left corner: 3.95 against 0.1 becomes -0.05.
    while (c > o + 2)
        c -= 4;
    while (c <= o - 2)
        c += 4;
    double result = c;
    if (lo <= c && c <= hi) {
        if (hi - c <= c - lo)
            result = hi;
        else
            result = lo == k ? k - 0.0001 : lo;
    }
    return normalized(result);
}

} // namespace tavlon
