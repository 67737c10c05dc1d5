#include "Comparison/EditorViewport.h"

#include <QtWidgets/QScrollBar>

#include <algorithm>

#include "Panes/DiffTextView.h"
#include "Panes/ScrollSyncCoordinator.h"

namespace tavlon::EditorViewport {

std::optional<VisibleLines> visibleLines(const DiffTextView& view, std::int64_t rowCount, const LineOfRow& lineOfRow)
{
    const double height = view.viewport()->height();
    if (rowCount <= 0 || height <= 1)
        return std::nullopt;
    const RowGeometry& geometry = view.rowGeometry();
    const double inset = view.textInsetHeight();
    const double top = view.verticalOffset();
    const std::int64_t topRow = std::clamp<std::int64_t>(geometry.rowAtY(std::max(top - inset, 0.0)), 0, rowCount - 1);
    const std::int64_t bottomRow
        = std::clamp<std::int64_t>(geometry.rowAtY(std::max(top + height - inset - 1, 0.0)), topRow, rowCount - 1);

    std::optional<std::int64_t> first;
    for (std::int64_t row = topRow; row < rowCount && !first; ++row)
        first = lineOfRow(row);
    std::optional<std::int64_t> last;
    for (std::int64_t row = bottomRow; row >= 0 && !last; --row)
        last = lineOfRow(row);
    if (!first && !last)
        return std::nullopt;
    // Nothing lies above the first row or below the last: what stands before the first line (or
    // after the last) is on screen there.
    const bool startsBeforeFirst = topRow == 0 || !lineOfRow(topRow);
    const bool endsAfterLast = bottomRow == rowCount - 1 || !lineOfRow(bottomRow);
    // Only rows without lines below the top: the position is just past the last line.
    if (!first)
        first = *last + 1;
    if (!last)
        last = *first - 1;
    return VisibleLines { *first, *last, startsBeforeFirst, endsAfterLast };
}

LineOfRow withFoldBands(std::span<const FoldRow> folds, LineOfRow lineOfRow)
{
    if (folds.empty())
        return lineOfRow;
    // The folds come in row order, each band a few rows.
    const auto bandAt = [folds](std::int64_t row) -> const FoldRow* {
        const auto after = std::upper_bound(folds.begin(), folds.end(), row,
            [](std::int64_t value, const FoldRow& fold) { return value < fold.gapRows.lowerBound; });
        if (after == folds.begin())
            return nullptr;
        const FoldRow& fold = *std::prev(after);
        return fold.gapRows.contains(row) ? &fold : nullptr;
    };
    return [folds, bandAt, lineOfRow = std::move(lineOfRow)](std::int64_t row) -> std::optional<std::int64_t> {
        if (std::optional<std::int64_t> line = lineOfRow(row))
            return line;
        const FoldRow* band = bandAt(row);
        if (!band)
            return std::nullopt;
        // One past the last line shown or hidden above the band, adding up the bands met on the way.
        std::int64_t hiddenBelow = 0;
        for (std::int64_t above = band->gapRows.lowerBound - 1; above >= 0; --above) {
            if (const std::optional<std::int64_t> line = lineOfRow(above))
                return *line + 1 + hiddenBelow;
            if (const FoldRow* earlier = bandAt(above)) {
                hiddenBelow += earlier->lineCount;
                above = earlier->gapRows.lowerBound;
            }
        }
        return hiddenBelow;
    };
}

std::optional<std::int64_t> rowShowing(std::int64_t line, std::int64_t rowCount, const LineOfRow& lineOfRow)
{
    if (rowCount <= 0)
        return std::nullopt;
    // Lines grow with the rows: a bisection over the rows, stepping past rows without a line.
    std::int64_t low = 0;
    std::int64_t high = rowCount;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        std::int64_t probe = middle;
        std::optional<std::int64_t> shown;
        while (probe < high && !(shown = lineOfRow(probe)))
            ++probe;
        if (!shown || *shown >= line)
            high = middle;
        else
            low = probe + 1;
    }
    return std::min(low, rowCount - 1);
}

void scrollRowToTop(DiffTextView& view, std::int64_t row)
{
    ScrollSyncCoordinator::layOutAndScroll(view, view.rowGeometry().top(row));
}

} // namespace tavlon::EditorViewport
