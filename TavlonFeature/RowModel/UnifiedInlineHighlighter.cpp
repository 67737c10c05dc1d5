/*
 * Finds the differences inside changed lines of the unified column. A row is mapped through its
 * block to a line pair, the pair is diffed, and the half belonging to the row's side is cached
 * under the row number. Spans and carets have separate caches. Long pairs take a detour through
 * longPairDiff, which prefers results handed in at construction and otherwise keeps its own.
 * Cached entries are not dropped, which works because the files and the map are held as const for
 * the object's lifetime.
 */
#include "RowModel/UnifiedInlineHighlighter.h"

#include "RowModel/InlineLineDiff.h"

namespace tavlon {

namespace {

// Out of range gives nullopt, while an empty line gives an empty view. The view borrows the file's
// bytes, so the file has to outlive it.
std::optional<std::string_view> lineBytes(const TextFile& file, std::int64_t line)
{
    if (line < 0 || line >= static_cast<std::int64_t>(file.lines.size()))
        return std::nullopt;
    return file.contentBytes(file.lines[static_cast<std::size_t>(line)]);
}

} // namespace

// Null files and a null map are replaced by empty ones, so the other methods dereference them
// without a test. The long pairs are dropped when they were compared under another whitespace
// setting, since their spans could differ from those made here.
UnifiedInlineHighlighter::UnifiedInlineHighlighter(DiffOptions::Whitespace whitespace,
    std::shared_ptr<const TextFile> before, std::shared_ptr<const TextFile> after,
    std::shared_ptr<const UnifiedMap> map, std::shared_ptr<const LongPairDiffs> longPairs)
    : whitespace_(whitespace)
    , before_(before ? std::move(before) : std::make_shared<const TextFile>())
    , after_(after ? std::move(after) : std::make_shared<const TextFile>())
    , map_(map ? std::move(map) : std::make_shared<const UnifiedMap>())
    , longPairs_(longPairs && longPairs->whitespace() == whitespace ? std::move(longPairs) : nullptr)
{
}

UnifiedInlineHighlighter::UnifiedInlineHighlighter(
    DiffOptions::Whitespace whitespace, TextFile before, TextFile after, UnifiedMap map)
    : UnifiedInlineHighlighter(whitespace, std::make_shared<const TextFile>(std::move(before)),
        std::make_shared<const TextFile>(std::move(after)), std::make_shared<const UnifiedMap>(std::move(map)))
{
}

std::optional<UnifiedInlineHighlighter::LinePair> UnifiedInlineHighlighter::partnered(std::int64_t row) const
{
    const UnifiedMap& map = *map_;
    if (row < 0 || row >= static_cast<std::int64_t>(map.rows.size()))
        return std::nullopt;
    const UnifiedRow& unifiedRow = map.rows[static_cast<std::size_t>(row)];
    // Without a side it would be unclear which file the row's line belongs to, so such a row gets
    // no pair.
    if (unifiedRow.kind != RowKind::changed || !unifiedRow.side)
        return std::nullopt;
    const std::optional<UnifiedBlock> block = map.block(row);
    if (!block)
        return std::nullopt;
    const DiffHunk& hunk = block->hunk;
    std::int64_t beforeLine = 0;
    std::int64_t afterLine = 0;
    if (*unifiedRow.side == DiffPane::right) {
        if (!unifiedRow.bLine)
            return std::nullopt;
        const std::int64_t k = *unifiedRow.bLine - hunk.afterStart;
        if (k < 0 || k >= hunk.beforeCount)
            return std::nullopt;
        beforeLine = hunk.beforeStart + k;
        afterLine = *unifiedRow.bLine;
    } else {
        if (!unifiedRow.aLine)
            return std::nullopt;
        const std::int64_t k = *unifiedRow.aLine - hunk.beforeStart;
        // The bound is the other side's count, because k must also exist there.
        if (k < 0 || k >= hunk.afterCount)
            return std::nullopt;
        beforeLine = *unifiedRow.aLine;
        afterLine = hunk.afterStart + k;
    }
    const std::optional<std::string_view> before = lineBytes(*before_, beforeLine);
    const std::optional<std::string_view> after = lineBytes(*after_, afterLine);
    // Also catches a map whose line numbers do not fit the files.
    if (!before || !after)
        return std::nullopt;
    return LinePair { *before, *after, *unifiedRow.side, beforeLine, afterLine };
}

const detail::InlineSpansAndCarets& UnifiedInlineHighlighter::longPairDiff(const LinePair& lines)
{
    if (longPairs_)
        if (const detail::InlineSpansAndCarets* made = longPairs_->find(lines.beforeLine, lines.afterLine))
            return *made;
    // The before line is enough as a key: within a block the offset gives it a single partner, so
    // the removed and the added row arrive at the same entry. The returned reference survives
    // later insertions, as unordered_map does not move its elements.
    auto found = comparedPairs_.find(lines.beforeLine);
    if (found == comparedPairs_.end()) {
        ++inlineDiffCount_;
        found = comparedPairs_.emplace(lines.beforeLine, detail::inlineSpansAndCarets(lines.before, lines.after, whitespace_))
                    .first;
    }
    return found->second;
}

std::vector<InlineSpan> UnifiedInlineHighlighter::spans(std::int64_t row, DiffPane)
{
    auto it = cache_.find(row);
    if (it == cache_.end()) {
        std::vector<InlineSpan> list;
        if (const std::optional<LinePair> lines = partnered(row)) {
            detail::InlineSpanPair pair;
            if (detail::isLongPair(lines->before, lines->after)) {
                // This copies the stored spans, so the move below empties only the local pair and
                // the partner row can still read its half.
                pair = longPairDiff(*lines).spans;
            } else {
                pair = detail::inlineSpans(lines->before, lines->after, whitespace_);
                ++inlineDiffCount_;
            }
            list = std::move(lines->side == DiffPane::right ? pair.after : pair.before);
        }
        // Empty results are stored as well, so a row without a partner is not looked up again.
        it = cache_.emplace(row, std::move(list)).first;
    }
    return it->second;
}

// Works like spans but with its own cache and its own diff for short pairs. Asking both rows of a
// short pair for spans and carets runs four diffs; for a long pair it runs one at most.
std::vector<InlineCaret> UnifiedInlineHighlighter::carets(std::int64_t row, DiffPane)
{
    auto it = caretCache_.find(row);
    if (it == caretCache_.end()) {
        std::vector<InlineCaret> list;
        if (const std::optional<LinePair> lines = partnered(row)) {
            detail::InlineCaretPair pair;
            if (detail::isLongPair(lines->before, lines->after)) {
                pair = longPairDiff(*lines).carets;
            } else {
                pair = detail::inlineCarets(lines->before, lines->after, whitespace_);
                ++inlineDiffCount_;
            }
            list = std::move(lines->side == DiffPane::right ? pair.after : pair.before);
        }
        it = caretCache_.emplace(row, std::move(list)).first;
    }
    return it->second;
}

} // namespace tavlon
