#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QtCore/QString>

#include "LineEnding.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/DisplayRow.h"
#include "Syntax/SyntaxLanguage.h"

namespace tavlon {

// The last row whose start (in ascending `rowStarts`) is at or before `offset`; 0 before the first
// row or without rows.
std::int64_t rowAtOffset(std::span<const std::int64_t> rowStarts, std::int64_t offset);

// `rowAtOffset` for each of `offsets` in one forward sweep: an ascending run of offsets searches on
// from the row the one before it found (galloping), so many offsets over many rows cost far less than
// a whole search each. An offset below the one before it searches from the first row again.
std::vector<std::int64_t> rowsAtOffsets(std::span<const std::int64_t> rowStarts, std::span<const std::int64_t> offsets);

// Everything one side pane draws: one text holding a line per row (fillers and fold bands are empty
// lines), where each row starts in that text, the longest row, the language, the ending each row's
// line has in its file, and the folds. Every row's text is followed by exactly one line feed, so the
// text is empty only when there are no rows; a file's own line endings never reach the text.
struct PaneDocument {
    QString text;
    std::vector<DisplayRow> rows;
    // Offset of each row's first character in `text`, in UTF-16 code units.
    std::vector<std::int64_t> charStartOffsets;
    // The longest row's length in UTF-16 code units, its line feed not counted.
    std::int64_t maxLineLength = 0;
    std::optional<SyntaxLanguage> language;
    // One per row; `none` for fillers and fold bands.
    std::vector<LineEnding> lineEndings;
    // Placeholders of folded runs, in row order.
    std::vector<FoldRow> folds;
    // Runs the user opened and may fold again.
    std::vector<OpenFold> openFolds;

    std::int64_t rowCount() const { return static_cast<std::int64_t>(rows.size()); }
    // The last row starting at or before a character; 0 before the first row or without rows.
    std::int64_t rowAt(std::int64_t characterIndex) const { return rowAtOffset(charStartOffsets, characterIndex); }
    // The UTF-16 offset where `row` starts; the text's length past the last row.
    std::int64_t rowStart(std::int64_t row) const;
    // The length of `row`'s text in UTF-16 code units, its line feed not counted; 0 outside the rows.
    std::int64_t rowLength(std::int64_t row) const;
    // The text of `row` without its line feed; empty outside the rows.
    QString rowText(std::int64_t row) const;

    friend bool operator==(const PaneDocument&, const PaneDocument&) = default;
};

} // namespace tavlon
