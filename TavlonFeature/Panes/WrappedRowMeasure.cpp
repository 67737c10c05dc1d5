#include "Panes/WrappedRowMeasure.h"

#include "Panes/DiffTextView.h"
#include "RowModel/LongRowWrap.h"
#include "Support/BackgroundTask.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavlon {

namespace {

// Whether a row is long enough that wrapping it costs the main thread a long turn.
bool holdsLongRow(const RowMeasurer::Request& request)
{
    const auto size = std::int64_t(request.text.size());
    for (std::int64_t row = 0; row < request.rowCount; ++row) {
        const std::int64_t start = row < std::int64_t(request.rowStarts.size()) ? request.rowStarts[std::size_t(row)] : size;
        const std::int64_t end
            = row + 1 < std::int64_t(request.rowStarts.size()) ? request.rowStarts[std::size_t(row + 1)] : size;
        if (end - start > LongRowWrap::shortestRow)
            return true;
    }
    return false;
}

} // namespace

WrappedRowMeasure::WrappedRowMeasure(QObject* context)
    : slot_(std::make_unique<BackgroundTaskSlot>(context, RowMeasurer::pool()))
{
}

WrappedRowMeasure::~WrappedRowMeasure() = default;

WrappedRowMeasure::TopRow WrappedRowMeasure::topRowOf(const DiffTextView& view)
{
    const RowGeometry& geometry = view.rowGeometry();
    const double y = view.verticalOffset() - view.textInsetHeight();
    const std::int64_t row = geometry.rowAtY(y);
    return { row, y - geometry.top(row) };
}

void WrappedRowMeasure::keepTopRow(DiffTextView& view, const TopRow& top)
{
    const RowGeometry& geometry = view.rowGeometry();
    const double height = geometry.bottom(top.row) - geometry.top(top.row);
    view.scrollToY(geometry.top(top.row) + std::min(top.offset, std::max(0.0, height - 1)) + view.textInsetHeight());
}

void WrappedRowMeasure::cancel()
{
    slot_->cancel();
    measuring_.reset();
    measuringDocument_.reset();
}

void WrappedRowMeasure::forget()
{
    cancel();
    measured_.reset();
}

void WrappedRowMeasure::setOneLineEach(std::int64_t rows)
{
    forget();
    counts_.assign(static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)), 1);
}

void WrappedRowMeasure::replaceRows(std::int64_t first, std::int64_t removed, const std::vector<std::int64_t>& counts,
    const Snapshot& edited)
{
    const auto size = static_cast<std::int64_t>(counts_.size());
    if (!measured_ || first < 0 || removed < 0 || first + removed > size) {
        forget();
        return;
    }
    const auto at = counts_.begin() + std::ptrdiff_t(first);
    counts_.erase(at, at + std::ptrdiff_t(removed));
    counts_.insert(counts_.begin() + std::ptrdiff_t(first), counts.begin(), counts.end());
    measured_ = edited;
}

bool WrappedRowMeasure::measure(std::shared_ptr<const void> document, RowMeasurer::Request request,
    const Snapshot& snapshot, std::int64_t topRow, std::int64_t screenRows)
{
    if (snapshot == measured_ || snapshot == measuring_)
        return false;
    forget();
    const std::int64_t rows = request.rowCount;
    screenRows = std::max<std::int64_t>(screenRows, 1);
    if (rows <= std::max(rowsMeasuredAtOnce, 3 * screenRows) && !holdsLongRow(request)) {
        counts_ = RowMeasurer::measure(request);
        measured_ = snapshot;
        return true;
    }
    // The screen in view, one behind and one ahead are measured now; the others count what their
    // length suggests until the pool has measured every row.
    counts_ = RowMeasurer::estimatedCounts(request);
    const std::int64_t top = std::clamp<std::int64_t>(topRow, 0, rows);
    const std::int64_t from = std::max<std::int64_t>(0, top - screenRows);
    const std::vector<std::int64_t> near = RowMeasurer::measureRows(request, from, top + 2 * screenRows);
    std::copy(near.begin(), near.end(), counts_.begin() + std::ptrdiff_t(from));
    measuring_ = snapshot;
    measuringDocument_ = document;
    // The job holds the document, so the text and row starts it reads stay alive and unchanged.
    slot_->start(
        [request, document](const CancelFlag& cancelled) mutable {
            request.cancelled = cancelled;
            return RowMeasurer::measureUnlessCancelled(request);
        },
        [this, snapshot](std::optional<std::vector<std::int64_t>> counts) {
            if (counts)
                arrived(snapshot, std::move(*counts));
        });
    return true;
}

void WrappedRowMeasure::arrived(const Snapshot& snapshot, std::vector<std::int64_t> counts)
{
    if (snapshot != measuring_)
        return;
    measuring_.reset();
    const std::shared_ptr<const void> document = std::exchange(measuringDocument_, nullptr);
    // The width, font or tab width changed with no new measure asked for (the gutter grew, say):
    // these counts fit no row; the text is measured again at what it is now.
    const Snapshot now = currentSnapshot ? currentSnapshot(document.get()) : snapshot;
    if (std::abs(now.width - snapshot.width) > 0.5 || now.fontSize != snapshot.fontSize
        || now.fontFamily != snapshot.fontFamily || now.tabWidth != snapshot.tabWidth) {
        if (remeasure)
            remeasure(document);
    } else {
        counts_ = std::move(counts);
        measured_ = snapshot;
    }
    if (onArrived)
        onArrived();
}

} // namespace tavlon
