/*
 * Paints two images on either side of a movable line and turns pointer input into new positions
 * for that line. The line lives in the model: hitTest names what was grabbed, beginDrag keeps a
 * snapshot, continueDrag writes a line derived from it, and the model's changed signal brings the
 * repaint. Hit testing, side lookup and painting map both ends through SplitLine::point, so they
 * agree for the same view size.
 */
#include "Image/SplitImageCanvas.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>

#include <cmath>

#include "Image/CanvasInteractionView.h"
#include "Image/Checkerboard.h"
#include "Image/ImagePyramid.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/Minimap.h"
#include "Image/PixelCopyMenu.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {
namespace {

// The points must already be in outline order, as SplitLine::region returns them. An empty list
// gives an empty path, since front() needs at least one point.
QPainterPath polygon(const QList<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.front());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

} // namespace

SplitImageCanvas::SplitImageCanvas(
    ImageDiffViewModel& model, QImage left, QImage right, QSizeF referenceSize, QWidget* parent)
    : ImageCanvasBase(model, referenceSize, QStringLiteral("tavlon.image.splitCanvas"), parent)
    , left_(std::move(left))
    , right_(std::move(right))
{
    auto& callbacks = interaction_->callbacks;
    callbacks.hitTest = [this](const QPointF& point, const QSizeF& size) { return hitTest(point, size); };
    callbacks.onCustomDragBegin = [this](int, const QPointF& point, const QSizeF&) { beginDrag(point); };
    callbacks.onCustomDragChanged = [this](int target, const QPointF& point, const QSizeF& size) {
        continueDrag(target, point, size);
    };
    callbacks.onCustomDragEnd = [this] { endDrag(); };
    callbacks.onCustomDoubleClick = [this](int) { resetLine(); };
    callbacks.onHover = [this](const std::optional<QPointF>& point, const QSizeF& size) {
        if (!point)
            model_.hover(std::nullopt, std::nullopt, size, referenceSize_);
        else
            model_.hover(point, sideAt(*point, size), size, referenceSize_);
    };
    callbacks.onContextMenu = [this](const QPointF& point, const QSizeF& size) -> QMenu* {
        // Hover is updated at the click itself, so the model has been given this point and side
        // before the menu is built from it.
        model_.hover(point, sideAt(point, size), size, referenceSize_);
        return PixelCopyMenu::make(model_, this);
    };
    // Reads the members because the constructor parameters have been moved from. The list order
    // below matters: paintEvent pairs index 0 with the left image and 1 with the right.
    minimap_->setImage(left_);
    setReducedImages({left_, right_});
    // Zoom and pan repaint through the base; a moved line repaints here.
    connect(&model_, &ImageDiffViewModel::changed, this, [this](ImageDiffViewModel::Field field) {
        if (field == ImageDiffViewModel::Field::splitLine)
            update();
    });
}

// Handles are tested before the line because a point 5 away from an end is also within lineRadius
// of the segment and would otherwise grab the whole line. Where the two handles overlap, A wins.
std::optional<int> SplitImageCanvas::hitTest(const QPointF& point, const QSizeF& size) const
{
    const QPointF p = SplitLine::point(model_.splitLine().a, size);
    const QPointF q = SplitLine::point(model_.splitLine().b, size);
    if (std::hypot(point.x() - p.x(), point.y() - p.y()) <= handleRadius)
        return handleA;
    if (std::hypot(point.x() - q.x(), point.y() - q.y()) <= handleRadius)
        return handleB;
    if (SplitLine::segmentDistance(point, p, q) <= lineRadius)
        return line;
    return std::nullopt;
}

PixelSample::Side SplitImageCanvas::sideAt(const QPointF& point, const QSizeF& size) const
{
    const QPointF p = SplitLine::point(model_.splitLine().a, size);
    const QPointF q = SplitLine::point(model_.splitLine().b, size);
    // The sign of a cross product tells the side. In a 200 by 100 view with the centred line, p is
    // (100, 0) and q is (100, 100), so (150, 50) gives 5000 > 0 and side b. A point exactly on the
    // line counts as a. SplitLine::region uses the same test for corners.
    const bool right = (point.x() - p.x()) * (q.y() - p.y()) > (point.y() - p.y()) * (q.x() - p.x());
    return right ? PixelSample::Side::b : PixelSample::Side::a;
}

void SplitImageCanvas::beginDrag(const QPointF& point)
{
    dragStartLine_ = model_.splitLine();
    dragStartPoint_ = point;
}

void SplitImageCanvas::continueDrag(int target, const QPointF& point, const QSizeF& size)
{
    // Without a preceding beginDrag, or after endDrag, there is no snapshot to work from and the
    // step is ignored.
    if (!dragStartLine_)
        return;
    const SplitLine start = *dragStartLine_;
    SplitLine next = start;
    if (target == handleA) {
        next.a = SplitLine::keepApart(SplitLine::nearestPosition(point, size), start.b);
    } else if (target == handleB) {
        next.b = SplitLine::keepApart(SplitLine::nearestPosition(point, size), start.a);
    } else {
        // Every step starts again from where the drag began, so nothing accumulates.
        const QPointF shift = point - dragStartPoint_;
        // Both shifted ends are projected back onto the border. The first must be settled before
        // the second, which is kept off the edge where the first has just landed rather than its
        // old one.
        next.a = SplitLine::nearestPosition(SplitLine::point(start.a, size) + shift, size);
        next.b = SplitLine::keepApart(SplitLine::nearestPosition(SplitLine::point(start.b, size) + shift, size), next.a);
    }
    model_.setSplitLine(next);
}

void SplitImageCanvas::resetLine() { model_.setSplitLine(SplitLine::centred()); }

void SplitImageCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    const QSizeF view(size());
    Checkerboard::paint(painter, bounds, 10);
    const double scale = model_.displayedScale(view, referenceSize_);
    const QPointF origin = model_.imageOrigin(view, referenceSize_);
    const SplitLine& split = model_.splitLine();
    // Each clip sits between save and restore so it ends with its layer; the line and handles
    // below have to cover both halves.
    painter.save();
    painter.setClipPath(polygon(split.region(1, view)));
    drawLayer(painter, right_, origin, scale, bounds, pyramidAt(1));
    painter.restore();
    painter.save();
    painter.setClipPath(polygon(split.region(0, view)));
    drawLayer(painter, left_, origin, scale, bounds, pyramidAt(0));
    painter.restore();

    const QColor accent = ThemePalette::shared().accent.current();
    const QPointF p = SplitLine::point(split.a, view);
    const QPointF q = SplitLine::point(split.b, view);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor shadow(0, 0, 0, qRound(0.35 * 255));
    painter.setPen(QPen(shadow, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(p, q);
    painter.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(p, q);
    for (const QPointF& centre : {p, q}) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        // The white ring is 1.5 wide and centred on radius 7.5, so it reaches 8.25 and leaves a
        // 0.25 rim of this shadow disc visible.
        painter.drawEllipse(centre, 8.5, 8.5);
        painter.setBrush(accent);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawEllipse(centre, 7.5, 7.5);
    }
    ensureLevels(scale);
}

} // namespace tavlon
