#include "RowModel/UnifiedMap.h"

#include <algorithm>

#include "RowModel/ChangeBlock.h"
#include "RowModel/InOrderPairing.h"

#include "RowModel/RowCounter.h"

namespace tavlon {

namespace {

// Lays the rows out into `rows`: a row vector for the map, a counter for its outline.
template <class Rows>
void layOut(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks, Rows& rows,
    std::vector<UnifiedBlock>& blocks)
{
    std::vector<DiffHunk> storage;
    const std::span<const DiffHunk> hunks = detail::hunksToLayOut(diff, pairedHunks, storage);
    // A consistent diff gives one row per after line plus one per removed or replaced before line.
    std::int64_t removed = 0;
    for (const DiffHunk& hunk : hunks)
        removed += std::max<std::int64_t>(hunk.beforeCount, 0);
    detail::reserveRows(rows, static_cast<std::size_t>(std::max<std::int64_t>(diff.afterLineCount, 0) + removed));
    blocks.reserve(hunks.size());

    std::int64_t l = 0;
    std::int64_t r = 0;
    for (const DiffHunk& hunk : hunks) {
        const std::int64_t bs = hunk.beforeStart, bc = hunk.beforeCount;
        const std::int64_t as = hunk.afterStart, ac = hunk.afterCount;
        while (l < bs && r < as)
            rows.push_back({ l++, r++, RowKind::context, std::nullopt });
        const auto start = static_cast<std::int64_t>(rows.size());
        const RowKind beforeKind = ac == 0 ? RowKind::removed : RowKind::changed;
        const RowKind afterKind = bc == 0 ? RowKind::added : RowKind::changed;
        for (std::int64_t k = 0; k < bc; ++k)
            rows.push_back({ bs + k, std::nullopt, beforeKind, DiffPane::left });
        for (std::int64_t k = 0; k < ac; ++k)
            rows.push_back({ std::nullopt, as + k, afterKind, DiffPane::right });
        blocks.push_back({ hunk, { start, static_cast<std::int64_t>(rows.size()) }, blockKind(hunk) });
        l = bs + bc;
        r = as + ac;
    }
    while (l < diff.beforeLineCount && r < diff.afterLineCount)
        rows.push_back({ l++, r++, RowKind::context, std::nullopt });
}

} // namespace

UnifiedMap::UnifiedMap(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks)
{
    layOut(diff, pairedHunks, rows, blocks);
}

UnifiedMap::Outline UnifiedMap::outline(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks)
{
    Outline result;
    detail::RowCounter<UnifiedRow> rows;
    layOut(diff, pairedHunks, rows, result.blocks);
    result.rowCount = static_cast<std::int64_t>(rows.size());
    return result;
}

std::optional<std::int64_t> UnifiedMap::row(std::int64_t line, DiffPane side) const
{
    if (line < 0)
        return std::nullopt;
    const bool before = side == DiffPane::left;
    const auto shows = [&](std::int64_t row) {
        if (row < 0 || row >= static_cast<std::int64_t>(rows.size()))
            return false;
        const UnifiedRow& shown = rows[static_cast<std::size_t>(row)];
        const OptionalLine shownLine = before ? shown.aLine : shown.bLine;
        return shownLine && *shownLine == line;
    };
    // A side's lines run down the column in order, each on one row: a line keeps its distance to
    // the last block that starts at or above it (inside the block, after the block's before
    // lines for the after side).
    const auto start = [before](const UnifiedBlock& block) {
        return before ? block.hunk.beforeStart : block.hunk.afterStart;
    };
    const auto next = std::upper_bound(blocks.begin(), blocks.end(), line,
        [&](std::int64_t value, const UnifiedBlock& block) { return value < start(block); });
    std::int64_t found = line;
    if (next != blocks.begin()) {
        const UnifiedBlock& block = *std::prev(next);
        const std::int64_t offset = line - start(block);
        const std::int64_t count = before ? block.hunk.beforeCount : block.hunk.afterCount;
        found = offset < count ? block.rows.lowerBound + (before ? 0 : block.hunk.beforeCount) + offset
                               : block.rows.upperBound + offset - count;
    }
    if (shows(found))
        return found;
    // A line past the side's end, or rows that do not follow the rule above.
    for (std::int64_t candidate = 0; candidate < static_cast<std::int64_t>(rows.size()); ++candidate)
        if (shows(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<UnifiedBlock> UnifiedMap::block(std::int64_t containing) const
{
    // Upper bounds never decrease, so the first block ending after the row is the only candidate.
    const auto it = std::upper_bound(blocks.begin(), blocks.end(), containing,
        [](std::int64_t row, const UnifiedBlock& block) { return row < block.rows.upperBound; });
    if (it == blocks.end() || !it->rows.contains(containing))
        return std::nullopt;
    return *it;
}

} // namespace tavlon
