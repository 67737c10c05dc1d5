#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "LineEnding.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/DisplayRow.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/UnifiedMap.h"
#include "Syntax/SyntaxLanguage.h"
#include "TextFile.h"

namespace tavlon {

// What the unified pane draws: one line per unified row (a removed row shows its before line, an
// added row its after line, a context row its line once), the rows in the form tinting and folding
// use, the unified rows for the two line-number columns, the change blocks, the endings and the
// folds. With a language it also carries both files' lines, each file in its own order, for the
// syntax highlighting of a column whose rows interleave the two files.
//
// The text, rows, offsets, longest row, language, endings and folds are a pane document's: the
// unified pane's text view shows this document itself, without a copy of its row tables.
//   text: every row's text followed by one line feed; empty when there are no rows.
//   rows: one source row per row; its line is the before line when it has one, else the after line,
//     else 0; its kind is the unified row's kind. Fold bands are filler rows.
//   lineEndings: the ending of the line behind each row; `none` for rows without a line and for
//     fold bands.
struct UnifiedDocument : PaneDocument {
    // One per row: both line numbers, the kind and the side.
    std::vector<UnifiedRow> gutterRows;
    // The change blocks, their rows in this document's numbering.
    std::vector<UnifiedBlock> blocks;
    // Every line of each file, decoded like the rows, when a language is set; empty otherwise.
    QStringList beforeLines;
    QStringList afterLines;

    friend bool operator==(const UnifiedDocument&, const UnifiedDocument&) = default;
};

namespace UnifiedDocumentBuilder {

// The unfolded document of a unified map's rows and blocks.
UnifiedDocument build(std::span<const UnifiedRow> rows, std::span<const UnifiedBlock> blocks, const TextFile& before,
    const TextFile& after, const std::optional<SyntaxLanguage>& language);

// The same, asking `isCancelled` before row 0 and before every 16,384th row; once it answers true
// the row loop stops and the document is incomplete, for discarding. With sources (documents of the
// before and after files, such as the blocks panes), the lines they show are copied from their text
// instead of decoded again.
UnifiedDocument build(std::span<const UnifiedRow> rows, std::span<const UnifiedBlock> blocks, const TextFile& before,
    const TextFile& after, const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled,
    const PaneDocument* beforeSource = nullptr, const PaneDocument* afterSource = nullptr);

} // namespace UnifiedDocumentBuilder

} // namespace tavlon
