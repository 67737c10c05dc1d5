/*
 * Scroll bar changes of either pane reach one handler, which positions the other pane from the one
 * that moved. The horizontal value is carried over through the gutter widths; the vertical one
 * comes from the fluid map when there is one, and otherwise from matching row geometry. A flag
 * held during each pass cuts off the change signals that the pass itself causes. The side scrolled
 * last is remembered, so the alignment can be repeated without a new scroll.
 */
#include "Panes/ScrollSyncCoordinator.h"

#include "Panes/DiffTextView.h"

#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tavlon {

ScrollSyncCoordinator::ScrollSyncCoordinator(DiffTextView* left, DiffTextView* right, QObject* parent)
    : QObject(parent)
    , left_(left)
    , right_(right)
{
    // Left mirrored onto the right first, then the right onto the left.
    for (const bool sourceIsRight : { false, true }) {
        DiffTextView* source = sourceIsRight ? right : left;
        if (!source)
            continue;
        auto scrolled = [this, sourceIsRight] { sourceScrolled(sourceIsRight); };
        connect(source->verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
        connect(source->horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
    }
}

void ScrollSyncCoordinator::sourceScrolled(bool sourceIsRight)
{
    if (syncing_)
        return;
    // A pane holding its top row as rows above it change height shows what it showed: the other
    // pane stays (mapped through rows or a fluid map built before the change, it would move).
    if (const DiffTextView* source = sourceIsRight ? right_.data() : left_.data(); source && source->isHoldingTopRow())
        return;
    // Recorded only past both early returns, so neither an echo nor a held pane becomes the side
    // resync() starts from.
    lastSourceIsRight_ = sourceIsRight;
    syncing_ = true;
    sync(sourceIsRight);
    // Runs with the flag still set, so scrolling done inside the callback is not mirrored.
    if (onScroll)
        onScroll();
    syncing_ = false;
}

void ScrollSyncCoordinator::resync()
{
    const DiffTextView* source = lastSourceIsRight_ ? right_.data() : left_.data();
    if (syncing_ || !source || source->isHoldingTopRow())
        return;
    syncing_ = true;
    sync(lastSourceIsRight_);
    if (onScroll)
        onScroll();
    syncing_ = false;
}

double ScrollSyncCoordinator::fluidTargetY(const FluidScrollMap& map, bool sourceIsRight, double sourceY,
    double sourceHeight, double targetHeight, double targetDocumentHeight)
{
    const double centre = sourceY + sourceHeight * 0.5;
    const double mapped = sourceIsRight ? map.rightToLeft(centre) : map.leftToRight(centre);
    // With sourceY 100 and sourceHeight 400 the centre is 300; if that maps to 500 and the target
    // is 300 high, the result is 350, or 300 when its document is only 600 high. The inner max
    // gives a document shorter than its viewport the single offset 0.
    return std::min(std::max(mapped - targetHeight / 2, 0.0), std::max(targetDocumentHeight - targetHeight, 0.0));
}

double ScrollSyncCoordinator::documentHeight(const DiffTextView& view)
{
    return double(view.verticalScrollBar()->maximum()) + view.viewport()->height();
}

void ScrollSyncCoordinator::sync(bool sourceIsRight)
{
    DiffTextView* source = sourceIsRight ? right_.data() : left_.data();
    DiffTextView* target = sourceIsRight ? left_.data() : right_.data();
    if (!source || !target)
        return;
    const auto gutter = [](const std::function<double()>& width) { return width ? width() : 0.0; };
    const double sourceGutter = gutter(sourceIsRight ? rightGutterWidth : leftGutterWidth);
    const double targetGutter = gutter(sourceIsRight ? leftGutterWidth : rightGutterWidth);

    const double sourceClipX = source->horizontalScrollBar()->value() - sourceGutter;
    const double targetClipX = alignedOriginX(sourceClipX, sourceGutter, targetGutter);
    target->horizontalScrollBar()->setValue(int(std::lround(targetClipX + targetGutter)));

    // The rebuild comes before the map is read, and the map is tested again afterwards because the
    // callback may replace or drop it. The flag is not cleared here: while it stays set, each pass
    // rebuilds again.
    if (fluidMap && fluidMapIsStale && rebuildFluidMap)
        rebuildFluidMap();
    const double y = fluidMap ? fluidTargetY(*fluidMap, sourceIsRight, source->verticalOffset(),
                         source->viewport()->height(), target->viewport()->height(), documentHeight(*target))
                              : alignedTargetY(*source, *target);
    setVerticalOrigin(*target, y);
}

double ScrollSyncCoordinator::alignedTargetY(const DiffTextView& source, const DiffTextView& target)
{
    const double sourceY = source.verticalOffset();
    const RowGeometry& from = source.rowGeometry();
    const RowGeometry& to = target.rowGeometry();
    if (from.rowCount() != to.rowCount() || from.rowCount() == 0)
        return sourceY;
    const double inset = source.textInsetHeight();
    const double y = sourceY - inset;
    // Still inside the source's top inset, where no row has reached the top edge yet.
    if (y <= 0)
        return sourceY;
    const std::int64_t row = from.rowAtY(y);
    const double into = y - from.top(row);
    const double height = to.bottom(row) - to.top(row);
    // With both insets 5, a source at 215 whose top row starts at 200 is 10 into it; a target row
    // starting at 180 with height 20 gives 180 + 10 + 5 = 195. If that row is only 8 high, the
    // depth is cut to 7, which keeps the same row at the top instead of slipping to the next.
    return to.top(row) + std::min(into, std::max(0.0, height - 1)) + target.textInsetHeight();
}

void ScrollSyncCoordinator::setVerticalOrigin(DiffTextView& view, double y)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        view.scrollToY(y);
        if (std::abs(view.verticalOffset() - y) < 0.5)
            return;
        // A range that cannot hold y yet leaves nothing to retry for.
        const QScrollBar* bar = view.verticalScrollBar();
        // For example y 620 with the bar already resting at its maximum of 500. If the range has
        // grown during the scroll, the bar is no longer at its end and another attempt follows.
        if ((y > bar->maximum() && bar->value() == bar->maximum())
            || (y < bar->minimum() && bar->value() == bar->minimum()))
            return;
    }
}

void ScrollSyncCoordinator::layOutAndScroll(DiffTextView& view, double y)
{
    const double height = view.viewport()->height();
    LayoutAhead* ahead = view.layoutAhead();
    const bool handled = ahead && ahead->ensureLayout(QRectF(0, y, 1, std::max(height, 1.0)));
    // Row starts read through the buffer: an edit's pending shift of the later rows stays pending.
    const TextBuffer& buffer = view.buffer();
    if (!handled && buffer.startedRowCount() > 0) {
        const double inset = view.textInsetHeight();
        const RowGeometry& geometry = view.rowGeometry();
        const std::int64_t first = std::max<std::int64_t>(geometry.rowAtY(std::max(y - inset, 0.0)), 0);
        const std::int64_t last = geometry.rowAtY(y + height + inset);
        const std::int64_t rows = buffer.startedRowCount();
        if (first < rows) {
            const std::int64_t from = buffer.rowStart(first);
            // The range ends where the row after the last one starts, or at the end of the text
            // when no such row has started. With row starts 0, 10 and 25, rows 0 to 1 give
            // characters 0 to 25. The max below keeps at least one character in the range.
            const std::int64_t to = last + 1 < rows ? buffer.rowStart(last + 1) : view.textLength();
            view.layOutCharacters(from, std::max(to, from + 1));
        }
    }
    setVerticalOrigin(view, y);
}

} // namespace tavlon
