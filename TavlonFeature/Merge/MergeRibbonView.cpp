/*
 * Draws the strip between two panes, joining the matching rows of each connection with a curved
 * band, and turns a click on the strip into a decision. Both painting and hit testing work out a
 * band's edges afresh from the panes' geometries and present scroll offsets, so nothing goes
 * stale, but the strip has to be repainted when a pane scrolls. The connections must be in order
 * down both panes, because painting searches them by halving.
 */
#include "Merge/MergeRibbonView.h"

#include "Syntax/MergePalette.h"
#include "Panes/DiffTextView.h"
#include "Panes/GutterDrawing.h"
#include "Syntax/ThemePalette.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace tavlon {

MergeRibbonView::MergeRibbonView(QWidget* parent)
    : QWidget(parent)
{
    // Qt then skips erasing the background, so paintEvent has to cover the whole strip; it fills
    // it before its early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MergeRibbonView::setCurrentDecisionID(std::optional<std::int64_t> id)
{
    if (id == currentDecisionID_)
        return;
    currentDecisionID_ = id;
    update();
}

MergeRibbonView::Edges MergeRibbonView::edges(const Connection& connection) const
{
    const double leftY = leftScroll ? leftScroll->verticalOffset() : 0;
    const double rightY = rightScroll ? rightScroll->verticalOffset() : 0;
    // The upper bound is the row after the last, so its top is the band's bottom: with rows 15
    // high, inset 5 and offset 20, rows 4 up to 6 span 45 to 75. An empty range gives equal edges.
    return { leftGeometry.top(connection.leftRows.lowerBound) + textInset - leftY,
        leftGeometry.top(connection.leftRows.upperBound) + textInset - leftY,
        rightGeometry.top(connection.rightRows.lowerBound) + textInset - rightY,
        rightGeometry.top(connection.rightRows.upperBound) + textInset - rightY };
}

QPainterPath MergeRibbonView::bandPath(Edges e, double w)
{
    // An empty range still gets two pixels, so a connection with rows on one side tapers to a
    // visible tip on the other.
    e.leftBottom = std::max(e.leftBottom, e.leftTop + 2);
    e.rightBottom = std::max(e.rightBottom, e.rightTop + 2);
    const double m = w * 0.5;
    QPainterPath path;
    path.moveTo(0, e.leftTop);
    // Both control points sit at half the width, level with their own ends, so the curve meets
    // each pane horizontally.
    path.cubicTo(QPointF(m, e.leftTop), QPointF(m, e.rightTop), QPointF(w, e.rightTop));
    path.lineTo(w, e.rightBottom);
    path.cubicTo(QPointF(m, e.rightBottom), QPointF(m, e.leftBottom), QPointF(0, e.leftBottom));
    path.closeSubpath();
    return path;
}

std::optional<std::int64_t> MergeRibbonView::decisionAt(double y) const
{
    if (!leftScroll || !rightScroll)
        return std::nullopt;
    for (const Connection& connection : connections) {
        if (!connection.decisionID)
            continue;
        const Edges e = edges(connection);
        // Tests the band's full vertical extent, not its curve: with 100 to 120 on the left and
        // 200 to 240 on the right, any y from 97 to 243 hits. Where extents overlap, the earlier
        // connection wins.
        if (y >= std::min(e.leftTop, e.rightTop) - 3 && y <= std::max(e.leftBottom, e.rightBottom) + 3)
            return connection.decisionID;
    }
    return std::nullopt;
}

void MergeRibbonView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemePalette::shared().paneBackground.current());
    if (!leftScroll || !rightScroll || lineHeight <= 0)
        return;
    const QRectF dirty = event->rect();
    const double w = width();
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::Antialiasing);
    // A grey made for this draw for connections of unchanged lines.
    const DynamicColor unchanged { QColor::fromRgbF(0.55f, 0.55f, 0.55f, 0.16f), QColor::fromRgbF(0.65f, 0.65f, 0.65f, 0.18f) };
    // Connections come in the decisions' order, down both panes at once: the first one reaching
    // the dirty stretch is found by halving, and the drawing stops at the first one below it.
    const auto above = [&](const Connection& connection) {
        // The four pixels of slack cover the minimum band height and the outline's width, which
        // these edges leave out.
        const Edges e = edges(connection);
        return std::max(e.leftBottom, e.rightBottom) < dirty.top() - 4;
    };
    // Only what reaches the dirty stretch can show: the current decision's outline is drawn when
    // its connection is among those.
    std::vector<const Connection*> current;
    for (auto at = std::partition_point(connections.begin(), connections.end(), above); at != connections.end(); ++at) {
        const Connection& connection = *at;
        const Edges e = edges(connection);
        if (std::min(e.leftTop, e.rightTop) > dirty.bottom() + 4)
            break;
        if (std::max(e.leftBottom, e.rightBottom) < dirty.top() - 4)
            continue;
        const QPainterPath band = bandPath(e, w);
        // A role without a fill colour of its own falls back to the grey.
        const auto fill = MergePalette::fillColor(connection.role);
        painter.fillPath(band, (fill ? *fill : unchanged).current());
        if (connection.decisionID == currentDecisionID_) {
            painter.fillPath(band, MergePalette::currentDecisionFill().current());
            // Outlines wait until all bands are filled, so a later band cannot paint over them.
            current.push_back(&connection);
        }
    }
    // A pen 1.5 wide reaches 0.75 to each side, so the caps below stand 0.75 in from the strip's
    // edge to stay unclipped.
    painter.setPen(QPen(scaledAlpha(ThemePalette::shared().accent.current(), 0.9), 1.5));
    painter.setBrush(Qt::NoBrush);
    const double m = w * 0.5;
    for (const Connection* outlined : current) {
        const Connection& connection = *outlined;
        Edges e = edges(connection);
        // The same minimum as in bandPath, to keep the outline on the band's edges.
        e.leftBottom = std::max(e.leftBottom, e.leftTop + 2);
        e.rightBottom = std::max(e.rightBottom, e.rightTop + 2);
        QPainterPath top;
        top.moveTo(0, e.leftTop);
        top.cubicTo(QPointF(m, e.leftTop), QPointF(m, e.rightTop), QPointF(w, e.rightTop));
        QPainterPath bottom;
        bottom.moveTo(0, e.leftBottom);
        bottom.cubicTo(QPointF(m, e.leftBottom), QPointF(m, e.rightBottom), QPointF(w, e.rightBottom));
        painter.drawPath(top);
        painter.drawPath(bottom);
        // Closed toward the side pane; open toward the result, where the emphasis continues.
        if (outerCap == OuterCap::trailing)
            painter.drawLine(QPointF(w - 0.75, e.rightTop), QPointF(w - 0.75, e.rightBottom));
        else
            painter.drawLine(QPointF(0.75, e.leftTop), QPointF(0.75, e.leftBottom));
    }
}

void MergeRibbonView::mousePressEvent(QMouseEvent* event)
{
    // Only the height of the press counts; one that hits no decision does nothing.
    if (const auto decision = decisionAt(event->position().y()); decision && onSelectDecision)
        onSelectDecision(*decision);
}

} // namespace tavlon
