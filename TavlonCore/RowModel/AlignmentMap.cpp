/*
 * Lays out a comparison as two equally long columns of rows and answers which row shows a given
 * line. The constructor walks the hunks once, pairing unchanged lines between them and padding the
 * shorter side of each change, and records one block per hunk. `row` then works from those blocks
 * instead of a table per line, so it depends on the blocks being in line order.
 */
#include "RowModel/AlignmentMap.h"

#include <algorithm>

#include "RowModel/InOrderPairing.h"

namespace tavlon {

AlignmentMap::AlignmentMap(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks)
{
    // Declared before the span, which may view it, so that it outlives the layout loops.
    std::vector<DiffHunk> storage;
    const std::span<const DiffHunk> hunks = detail::hunksToLayOut(diff, pairedHunks, storage);

    // One row per before line plus the fillers that pad the shorter side of each change.
    std::int64_t fillers = 0;
    for (const DiffHunk& hunk : hunks)
        fillers += std::max<std::int64_t>(hunk.afterCount - hunk.beforeCount, 0);
    // With 10 before lines and one hunk turning 2 lines into 5, this is 10 + 3 = 13 rows.
    const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(diff.beforeLineCount, 0) + fillers);
    leftRows.reserve(expected);
    rightRows.reserve(expected);
    blocks.reserve(hunks.size());

    std::int64_t l = 0;
    std::int64_t r = 0;
    const auto appendContext = [&] {
        leftRows.push_back(DisplayRow::source(l++, RowKind::context));
        rightRows.push_back(DisplayRow::source(r++, RowKind::context));
    };

    for (const DiffHunk& hunk : hunks) {
        const std::int64_t bs = hunk.beforeStart, bc = hunk.beforeCount;
        const std::int64_t as = hunk.afterStart, ac = hunk.afterCount;
        // Context advances both sides together, so the loop stops as soon as either side reaches
        // the hunk; in a consistent diff both reach it at once.
        while (l < bs && r < as)
            appendContext();

        const RowKind kind = blockKind(hunk);
        const RowKind leftKind = kind == RowKind::changed ? RowKind::changed : RowKind::removed;
        const RowKind rightKind = kind == RowKind::changed ? RowKind::changed : RowKind::added;
        const auto start = static_cast<std::int64_t>(leftRows.size());
        const std::int64_t height = std::max(bc, ac);
        for (std::int64_t k = 0; k < height; ++k) {
            // A hunk of 2 before and 5 after lines gives the left pane 2 source rows and 3
            // fillers, the right pane 5 source rows.
            leftRows.push_back(k < bc ? DisplayRow::source(bs + k, leftKind) : DisplayRow::filler());
            rightRows.push_back(k < ac ? DisplayRow::source(as + k, rightKind) : DisplayRow::filler());
        }
        const RowRange rows { start, static_cast<std::int64_t>(leftRows.size()) };
        blocks.push_back({ hunk, rows, rows, kind });
        // Continue from the hunk's own ends, not from a count of the rows laid out, so later lines
        // keep their numbers.
        l = bs + bc;
        r = as + ac;
    }
    while (l < diff.beforeLineCount && r < diff.afterLineCount)
        appendContext();
}

std::vector<DiffHunk> AlignmentMap::hunks() const
{
    std::vector<DiffHunk> result;
    result.reserve(blocks.size());
    for (const ChangeBlock& block : blocks)
        result.push_back(block.hunk);
    return result;
}

std::optional<std::int64_t> AlignmentMap::row(std::int64_t line, DiffPane pane) const
{
    const bool before = pane == DiffPane::left;
    if (line < 0)
        return std::nullopt;
    const std::vector<DisplayRow>& rows = before ? leftRows : rightRows;
    // Rows hold their line as `DisplayRow` stores it.
    const std::optional<std::int64_t> stored = DisplayRow::source(line, RowKind::context).line();
    const auto shows = [&](std::int64_t row) {
        return row >= 0 && row < static_cast<std::int64_t>(rows.size())
            && rows[static_cast<std::size_t>(row)].line() == stored;
    };
    const auto start = [before](const ChangeBlock& block) {
        return before ? block.hunk.beforeStart : block.hunk.afterStart;
    };
    // The first block that starts after the line; the one before it decides the row. An insertion
    // has no before lines, so a left line equal to its start lies below it.
    const auto next = std::upper_bound(blocks.begin(), blocks.end(), line,
        [&](std::int64_t value, const ChangeBlock& block) { return value < start(block); });
    // Above the first block both panes hold only context, so line and row are the same number.
    std::int64_t found = line;
    if (next != blocks.begin()) {
        // Both panes of a block share its rows: a side's lines from its first row, then fillers.
        const ChangeBlock& block = *std::prev(next);
        const std::int64_t offset = line - start(block);
        const std::int64_t count = before ? block.hunk.beforeCount : block.hunk.afterCount;
        found = offset < count ? block.leftRows.lowerBound + offset : block.leftRows.upperBound + offset - count;
    }
    if (shows(found))
        return found;
    // Reached when the computed row does not show the line; a line past the end scans every row
    // before giving nothing.
    for (std::int64_t row = 0; row < static_cast<std::int64_t>(rows.size()); ++row)
        if (shows(row))
            return row;
    return std::nullopt;
}

} // namespace tavlon
