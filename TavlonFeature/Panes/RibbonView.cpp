/*
 * Draws the bands between two panes' change blocks and turns clicks into block indices. Painting
 * and hit testing both take their positions from edgesOf, which subtracts each pane's current
 * scroll offset from the tops of the block's rows, so a click meets the block where a paint at
 * that scroll puts it. The blocks, geometries and current index are plain public fields, and
 * setting them schedules no repaint: whoever changes them or scrolls a pane has to ask for one.
 */
#include "Panes/RibbonView.h"

#include "Panes/DiffTextView.h"
#include "Syntax/DiffPalette.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>

#include <algorithm>
#include <cmath>

namespace tavlon {

RibbonView::RibbonView(QWidget* parent)
    : QWidget(parent)
{
    // Every paint fills what it redraws with the pane background: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The upper bound is one past the last row, so its top is the block's bottom. For rows 4 up to 6
// with tops at 60 and 90, an offset of 30 and no inset, the edges are 30 and 60.
RibbonView::Edges RibbonView::edges(const ChangeBlock& block, const RowGeometry& left, const RowGeometry& right,
    double leftOffset, double rightOffset, double textInset)
{
    Edges e;
    e.aTop = left.top(block.leftRows.lowerBound) + textInset - leftOffset;
    e.aBottom = left.top(block.leftRows.upperBound) + textInset - leftOffset;
    e.bTop = right.top(block.rightRows.lowerBound) + textInset - rightOffset;
    e.bBottom = right.top(block.rightRows.upperBound) + textInset - rightOffset;
    e.leftEmpty = block.leftRows.isEmpty();
    e.rightEmpty = block.rightRows.isEmpty();
    return e;
}

// Runs along the top curve to the right pane, down that side, and back along the bottom curve. At
// scale 2, an empty left side at 40 gives a left end from 40 to 40.5, while a side with rows is at
// least 2 points high.
QPainterPath RibbonView::bandPath(const Edges& e, double w, double scale)
{
    // Keeps the 1 / s below finite and at most one point.
    const double s = std::max(scale, 1.0);
    const double cx = w / 2;
    QPainterPath path;
    // Every curve leaves both panes horizontally: its control points lie on the middle line at the
    // heights of its two ends.
    const auto curve = [&](QPointF to) {
        const QPointF from = path.currentPosition();
        path.cubicTo(QPointF(cx, from.y()), QPointF(cx, to.y()), to);
    };
    if (e.leftEmpty && !e.rightEmpty) {
        const double a = pixelAligned(e.aTop, s);
        const double b2 = std::max(e.bBottom, e.bTop + 2);
        path.moveTo(0, a);
        curve({ w, e.bTop });
        path.lineTo(w, b2);
        curve({ 0, a + 1 / s });
    } else if (e.rightEmpty && !e.leftEmpty) {
        const double b = pixelAligned(e.bTop, s);
        const double a2 = std::max(e.aBottom, e.aTop + 2);
        path.moveTo(0, e.aTop);
        curve({ w, b });
        path.lineTo(w, b + 1 / s);
        curve({ 0, a2 });
    } else {
        // Two empty sides land here too, and each end then gets the 2 point minimum.
        const double a2 = std::max(e.aBottom, e.aTop + 2);
        const double b2 = std::max(e.bBottom, e.bTop + 2);
        path.moveTo(0, e.aTop);
        curve({ w, e.bTop });
        path.lineTo(w, b2);
        curve({ 0, a2 });
    }
    path.closeSubpath();
    return path;
}

// A pane that is gone counts as scrolled to 0.
RibbonView::Edges RibbonView::edgesOf(const ChangeBlock& block) const
{
    return edges(block, leftGeometry, rightGeometry, leftScroll ? leftScroll->verticalOffset() : 0,
        rightScroll ? rightScroll->verticalOffset() : 0, textInset);
}

std::optional<std::int64_t> RibbonView::blockAt(double y) const
{
    if (!leftScroll || !rightScroll)
        return std::nullopt;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const Edges e = edgesOf(blocks[index]);
        // The range spans both sides and the horizontal position plays no part: with the left rows
        // at 30 to 60 and the right ones at 100 to 130, a click at 80 hits the block. Where ranges
        // overlap, the lower index wins.
        const double top = std::min(e.aTop, e.bTop) - 3;
        const double bottom = std::max(e.aBottom, e.bBottom) + 3;
        if (top <= y && y <= bottom)
            return std::int64_t(index);
    }
    return std::nullopt;
}

double RibbonView::backingScale() const
{
    const QWidget* top = window();
    if (!top || !top->windowHandle())
        return 2;
    return std::max(top->devicePixelRatioF(), 1.0);
}

void RibbonView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const Appearance appearance = appearanceFor(palette());
    const QRectF bounds = rect();
    const QRectF dirty = event->rect();
    painter.fillRect(dirty, ThemePalette::shared().paneBackground.resolved(appearance));

    const double w = bounds.width();
    const double scale = backingScale();
    const bool attached = leftScroll && rightScroll;
    // The index is set apart from the blocks and may not fit them, so it is checked before it is
    // cast and used as a subscript.
    const bool hasCurrent
        = currentBlockIndex && *currentBlockIndex >= 0 && *currentBlockIndex < static_cast<std::int64_t>(blocks.size());

    // The divider, one device pixel just left of the middle, with a gap over the current block.
    const QColor separator = DiffPalette::separator().resolved(appearance);
    // At width 16 and scale 2 the line covers 7.5 to 8.
    const double x = pixelAligned(bounds.center().x(), scale) - 1 / scale;
    const auto divider = [&](double from, double to) {
        from = std::max(from, bounds.top());
        to = std::min(to, bounds.bottom());
        if (to > from)
            fillInBands(painter, QRectF(x, from, 1 / scale, to - from), separator);
    };
    if (showsConnectors && attached && hasCurrent) {
        const Edges e = edgesOf(blocks[std::size_t(*currentBlockIndex)]);
        divider(dirty.top(), std::min(e.aTop, e.bTop));
        // When the block lies outside the dirty area, one of the two pieces comes out empty or
        // negative and is dropped by the divider's own check, which also clamps the extra point at
        // the bottom to the widget.
        divider(std::max(e.aBottom, e.bBottom), dirty.bottom() + 1);
    } else {
        divider(dirty.top(), dirty.bottom() + 1);
    }

    if (!showsConnectors || !attached || lineHeight <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const ChangeBlock& block = blocks[index];
        const Edges e = edgesOf(block);
        // The slack covers what reaches past the edges: the 2 point minimum height and half the
        // outline's width.
        if (std::max(e.aBottom, e.bBottom) < dirty.top() - 4 || std::min(e.aTop, e.bTop) > dirty.bottom() + 4)
            continue;
        QColor fill;
        switch (block.kind) {
        case RowKind::removed:
            fill = DiffPalette::removedFill().resolved(appearance);
            fill.setAlphaF(0.5);
            break;
        case RowKind::added:
            fill = DiffPalette::addedFill().resolved(appearance);
            fill.setAlphaF(0.5);
            break;
        default:
            fill = DiffPalette::changedFill().resolved(appearance);
            fill.setAlphaF(0.32);
            break;
        }
        painter.fillPath(bandPath(e, w, scale), fill);
        if (hasCurrent && std::int64_t(index) == *currentBlockIndex) {
            QColor accent = ThemePalette::shared().accent.resolved(appearance);
            accent.setAlphaF(0.9);
            // Only the top and bottom curves are stroked, so the band's ends at the panes stay
            // open. The pen may stay set for later blocks, as fillPath does not use it.
            painter.setPen(QPen(accent, 1.5));
            painter.setBrush(Qt::NoBrush);
            const double cx = w / 2;
            const auto edge = [&](QPointF from, QPointF to) {
                QPainterPath path(from);
                path.cubicTo(QPointF(cx, from.y()), QPointF(cx, to.y()), to);
                painter.drawPath(path);
            };
            edge({ 0, e.aTop }, { w, e.bTop });
            edge({ 0, std::max(e.aBottom, e.aTop + 2) }, { w, std::max(e.bBottom, e.bTop + 2) });
        }
    }
}

void RibbonView::mousePressEvent(QMouseEvent* event)
{
    // Accepted before the hit test, so a press that misses every block does not go on to the
    // parent widget either.
    event->accept();
    if (const auto index = blockAt(event->position().y()); index && onSelectBlock)
        onSelectBlock(*index);
}

} // namespace tavlon
