#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/DisplayRow.h"
#include "RowModel/FluidMap.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/UnifiedDocument.h"
#include "RowModel/UnifiedMap.h"
#include "Syntax/SyntaxLanguage.h"
#include "TextFile.h"

namespace tavlon {

// The two side panes of one layout.
struct PaneDocumentPair {
    PaneDocument left;
    PaneDocument right;

    friend bool operator==(const PaneDocumentPair&, const PaneDocumentPair&) = default;
};

// Every document a two-file comparison draws, unfolded: the two panes of the side-by-side layout,
// the two of the fluid layout, and the unified column.
struct DiffDocuments {
    PaneDocument blocksLeft;
    PaneDocument blocksRight;
    PaneDocument fluidLeft;
    PaneDocument fluidRight;
    UnifiedDocument unified;

    friend bool operator==(const DiffDocuments&, const DiffDocuments&) = default;
};

// A document's text with folded runs replaced by their bands.
struct CollapsedText {
    QString text;
    std::vector<std::int64_t> charStartOffsets;
    // The longest copied row; bands and empty rows count 0.
    std::int64_t maxLineLength = 0;
    // For every folded row, the unfolded row it shows; -1 for the rows of a band.
    std::vector<std::int64_t> sourceRows;

    friend bool operator==(const CollapsedText&, const CollapsedText&) = default;
};

// The text of a document and where each of its rows starts, without its other tables: what a
// search reads of a pane whose document is not kept.
struct RowsText {
    QString text;
    std::vector<std::int64_t> charStartOffsets;
};

// Texts of documents let go, whose room new documents' texts may take instead of new memory: a
// text is taken only when nothing else shares it and it is large enough, else it is left alone.
struct RecycledTexts {
    QString left;
    QString right;
};

// Builds the documents of the text panes from rows and decoded files, and folds them with collapse
// plans. Building reads the files once and writes each text in one pass; folding reads no file and
// copies whole stretches of the unfolded text, so it is cheap to redo on every fold click.
namespace DiffDocumentBuilder {

// The unfolded document of one pane: `rows` of that pane showing lines of `file`.
PaneDocument paneDocument(
    std::span<const DisplayRow> rows, const TextFile& file, const std::optional<SyntaxLanguage>& language);

// The two unfolded documents of a layout, built side by side on two threads. `isCancelled` is asked
// before row 0 and before every 16,384th row of each pane, possibly from both threads at once; once
// it answers true that document's rows are complete but its text, offsets and endings stop at the
// row reached, and the result is for discarding. With sources (documents of the same files, such as
// another layout's), the lines they show are copied from their text instead of decoded again.
PaneDocumentPair paneDocuments(std::span<const DisplayRow> leftRows, std::span<const DisplayRow> rightRows,
    const TextFile& before, const TextFile& after, const std::optional<SyntaxLanguage>& language,
    const std::function<bool()>& isCancelled, const PaneDocument* leftSource = nullptr,
    const PaneDocument* rightSource = nullptr, RecycledTexts* recycled = nullptr);

// The text and row starts `paneDocument` would give `rows` of `file`, written as it writes them,
// without the rows, endings and language. `isCancelled` is asked as by `paneDocuments`; a
// cancelled result is for discarding.
RowsText paneText(std::span<const DisplayRow> rows, const TextFile& file, const std::function<bool()>& isCancelled);

// The text and row starts `UnifiedDocumentBuilder::build` would give the rows, written as it
// writes them, without the other tables. `isCancelled` is asked as by `build`; a cancelled result
// is for discarding.
RowsText unifiedText(std::span<const UnifiedRow> rows, const TextFile& before, const TextFile& after,
    const std::function<bool()>& isCancelled);

// As above, without cancellation or sources, the documents taking `leftRows` and `rightRows` as
// their rows instead of copies (a layout's map built for them alone is not held twice).
PaneDocumentPair paneDocuments(std::vector<DisplayRow>&& leftRows, std::vector<DisplayRow>&& rightRows,
    const TextFile& before, const TextFile& after, const std::optional<SyntaxLanguage>& language,
    RecycledTexts* recycled = nullptr);

// All five documents of a comparison, built in parallel: the four side panes each on a thread of
// its own, the unified document on the calling thread. `isCancelled`, when given, is asked as by
// `paneDocuments` from all five builds at once; a cancelled result is for discarding.
DiffDocuments documents(const AlignmentMap& alignment, const FluidMap& fluid, const UnifiedMap& unified,
    const TextFile& before, const TextFile& after, const std::optional<SyntaxLanguage>& language,
    const std::function<bool()>& isCancelled = {});

// The lines of `file` a fold hides: those of the source rows of `rows` (full numbering) inside
// its hidden rows, decoded; a line past the file's end is empty.
QStringList foldedLines(std::span<const DisplayRow> rows, const TextFile& file, const FoldRow& fold);

// Folds the text of a document of `rowCount` rows with `folds` (in row order).
CollapsedText collapsedText(const QString& text, std::span<const std::int64_t> charStartOffsets, std::int64_t rowCount,
    std::span<const FoldRow> folds);

// An unfolded pane document folded with `plan`, listing `openRuns` (runs not in the plan) as open
// folds.
PaneDocument collapsed(const PaneDocument& document, const CollapsePlan& plan, std::span<const CollapseRun> openRuns);

// The pane document of `rows` showing lines of `file`, folded with `plan` and listing `openRuns` as
// open folds: the same as `collapsed` of the unfolded document of `rows`, decoded straight from the
// file's bytes, so the rows a fold hides are never decoded.
PaneDocument collapsedPane(std::span<const DisplayRow> rows, const CollapsePlan& plan,
    std::span<const CollapseRun> openRuns, const TextFile& file, const std::optional<SyntaxLanguage>& language);

// An unfolded unified document folded with `plan`, listing `openRuns` as open folds; band rows get
// blank gutter rows and the blocks move up by the rows folded above them.
UnifiedDocument collapsedUnified(
    const UnifiedDocument& document, const CollapsePlan& plan, std::span<const CollapseRun> openRuns);

// The unified document of a map's `rows` and `blocks`, folded with `plan` and listing `openRuns`
// as open folds: the same as `collapsedUnified` of the unfolded document, decoded straight from
// the files' bytes, so the rows a fold hides are never decoded.
UnifiedDocument collapsedUnifiedDocument(std::span<const UnifiedRow> rows, std::span<const UnifiedBlock> blocks,
    const CollapsePlan& plan, std::span<const CollapseRun> openRuns, const TextFile& before, const TextFile& after,
    const std::optional<SyntaxLanguage>& language);

} // namespace DiffDocumentBuilder

} // namespace tavlon
