#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "Comparison/VisibleLines.h"
#include "RowModel/CollapsePlan.h"

namespace tavlon {

class DiffTextView;

// Lines on screen in a text view whose rows show lines of a file, as the editors of a comparison
// report them and place them. `lineOfRow` answers the file line a row shows, none for a row without
// one (a filler, a fold band, a line of the other file); the lines grow with the rows.
namespace EditorViewport {

using LineOfRow = std::function<std::optional<std::int64_t>(std::int64_t row)>;

// The first line at or below the top of the view and the last at or above its bottom; a run of
// rows without lines counts as the line after it. None before the view has rows and a height.
std::optional<VisibleLines> visibleLines(const DiffTextView& view, std::int64_t rowCount, const LineOfRow& lineOfRow);

// `lineOfRow` that answers for the rows of a closed fold's band too: the first line the band hides
// (its lines follow the last line above it). A band is where those lines are on screen; read as the
// line after it, an insertion between two closed folds would lie above a screen whose top is a band.
// The answer reads `folds` (in row order) and `lineOfRow` when asked: both must outlive it.
LineOfRow withFoldBands(std::span<const FoldRow> folds, LineOfRow lineOfRow);

// The first row that shows `line` or a later line; the last row when none does; none without rows.
std::optional<std::int64_t> rowShowing(std::int64_t line, std::int64_t rowCount, const LineOfRow& lineOfRow);

// Scrolls the view so that the row's top is at the top of the view (as far as the document lets).
void scrollRowToTop(DiffTextView& view, std::int64_t row);

} // namespace EditorViewport

} // namespace tavlon
