/*
 * Compares the two lines of a changed side-by-side row the first time the row is asked about and
 * keeps the result for both panes, so asking for the other pane is only a lookup. Spans and carets
 * have separate caches: a short pair is compared once for each, while a long pair fills both
 * caches from one comparison, or from one handed in ready-made.
 */
#include "RowModel/InlineHighlighter.h"

namespace tavlon {

namespace {

// Indexes `rows` unchecked, so `changedPair` tests the row against both tables before calling.
std::optional<std::int64_t> changedLine(const std::vector<DisplayRow>& rows, std::int64_t row, const TextFile& file)
{
    const DisplayRow& displayRow = rows[static_cast<std::size_t>(row)];
    const std::optional<std::int64_t> line = displayRow.line();
    if (displayRow.kind() != RowKind::changed || !line || *line < 0
        || *line >= static_cast<std::int64_t>(file.lines.size()))
        return std::nullopt;
    return line;
}

} // namespace

// Null files and a null alignment become empty ones, so the other methods dereference them without
// checks; with an empty alignment no row has a pair. Ready-made comparisons are kept only if made
// with the same whitespace option, as others could give different spans.
InlineHighlighter::InlineHighlighter(DiffOptions::Whitespace whitespace, std::shared_ptr<const TextFile> before,
    std::shared_ptr<const TextFile> after, std::shared_ptr<const AlignmentMap> alignment,
    std::shared_ptr<const LongPairDiffs> longPairs)
    : whitespace_(whitespace)
    , before_(before ? std::move(before) : std::make_shared<const TextFile>())
    , after_(after ? std::move(after) : std::make_shared<const TextFile>())
    , alignment_(alignment ? std::move(alignment) : std::make_shared<const AlignmentMap>())
    , longPairs_(longPairs && longPairs->whitespace() == whitespace ? std::move(longPairs) : nullptr)
{
}

InlineHighlighter::InlineHighlighter(
    DiffOptions::Whitespace whitespace, TextFile before, TextFile after, AlignmentMap alignment)
    : InlineHighlighter(whitespace, std::make_shared<const TextFile>(std::move(before)),
        std::make_shared<const TextFile>(std::move(after)), std::make_shared<const AlignmentMap>(std::move(alignment)))
{
}

std::optional<InlineHighlighter::LinePair> InlineHighlighter::changedPair(std::int64_t row) const
{
    const AlignmentMap& map = *alignment_;
    if (row < 0 || row >= static_cast<std::int64_t>(map.leftRows.size())
        || row >= static_cast<std::int64_t>(map.rightRows.size()))
        return std::nullopt;
    const std::optional<std::int64_t> before = changedLine(map.leftRows, row, *before_);
    const std::optional<std::int64_t> after = changedLine(map.rightRows, row, *after_);
    if (!before || !after)
        return std::nullopt;
    return LinePair { before_->contentBytes(before_->lines[std::size_t(*before)]),
        after_->contentBytes(after_->lines[std::size_t(*after)]), *before, *after };
}

// True means both caches now hold the row; false leaves them untouched, and the caller compares
// the row itself.
bool InlineHighlighter::comparedLongPair(std::int64_t row)
{
    const std::optional<LinePair> lines = changedPair(row);
    if (!lines || !detail::isLongPair(lines->before, lines->after))
        return false;
    // One comparison of a long pair answers both questions; the load made it already.
    const detail::InlineSpansAndCarets* made = longPairs_ ? longPairs_->find(lines->beforeLine, lines->afterLine) : nullptr;
    detail::InlineSpansAndCarets both
        = made ? *made : detail::inlineSpansAndCarets(lines->before, lines->after, whitespace_);
    // Counts only comparisons run here, not ones taken from `longPairs_`.
    if (!made)
        ++inlineDiffCount_;
    cache_.insert_or_assign(row, std::move(both.spans));
    caretCache_.insert_or_assign(row, std::move(both.carets));
    return true;
}

std::vector<InlineSpan> InlineHighlighter::spans(std::int64_t row, DiffPane pane)
{
    auto it = cache_.find(row);
    if (it == cache_.end() && comparedLongPair(row))
        it = cache_.find(row);
    // A row without a changed pair is stored too, with empty spans, so it is not examined again.
    if (it == cache_.end()) {
        detail::InlineSpanPair pair;
        if (const std::optional<LinePair> lines = changedPair(row)) {
            pair = detail::inlineSpans(lines->before, lines->after, whitespace_);
            ++inlineDiffCount_;
        }
        it = cache_.emplace(row, std::move(pair)).first;
    }
    return pane == DiffPane::left ? it->second.before : it->second.after;
}

// Works as `spans` does, on its own cache. Asking for spans and carets of one short changed row,
// in both panes, adds 2 to `inlineDiffCount_`; a long one adds 1, or 0 if it was ready-made.
std::vector<InlineCaret> InlineHighlighter::carets(std::int64_t row, DiffPane pane)
{
    auto it = caretCache_.find(row);
    if (it == caretCache_.end() && comparedLongPair(row))
        it = caretCache_.find(row);
    if (it == caretCache_.end()) {
        detail::InlineCaretPair pair;
        if (const std::optional<LinePair> lines = changedPair(row)) {
            pair = detail::inlineCarets(lines->before, lines->after, whitespace_);
            ++inlineDiffCount_;
        }
        it = caretCache_.emplace(row, std::move(pair)).first;
    }
    return pane == DiffPane::left ? it->second.before : it->second.after;
}

} // namespace tavlon
