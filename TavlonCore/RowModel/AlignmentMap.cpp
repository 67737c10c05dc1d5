#include "RowModel/AlignmentMap.h"

#include <algorithm>

#include "RowModel/InOrderPairing.h"

namespace tavlon {

AlignmentMap::AlignmentMap(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks)
    : leftLineToRow(diff.beforeLineCount)
    , rightLineToRow(diff.afterLineCount)
{
    std::vector<DiffHunk> storage;
    const std::span<const DiffHunk> hunks = detail::hunksToLayOut(diff, pairedHunks, storage);

    // One row per before line plus the fillers that pad the shorter side of each change.
    std::int64_t fillers = 0;
    for (const DiffHunk& hunk : hunks)
        fillers += std::max<std::int64_t>(hunk.afterCount - hunk.beforeCount, 0);
    const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(diff.beforeLineCount, 0) + fillers);
    leftRows.reserve(expected);
    rightRows.reserve(expected);
    blocks.reserve(hunks.size());

    std::int64_t l = 0;
    std::int64_t r = 0;
    const auto appendContext = [&] {
        const auto row = static_cast<std::int64_t>(leftRows.size());
        leftRows.push_back(DisplayRow::source(l, RowKind::context));
        rightRows.push_back(DisplayRow::source(r, RowKind::context));
        leftLineToRow.enter(l++, row);
        rightLineToRow.enter(r++, row);
    };

    for (const DiffHunk& hunk : hunks) {
        const std::int64_t bs = hunk.beforeStart, bc = hunk.beforeCount;
        const std::int64_t as = hunk.afterStart, ac = hunk.afterCount;
        while (l < bs && r < as)
            appendContext();

        const RowKind kind = blockKind(hunk);
        const RowKind leftKind = kind == RowKind::changed ? RowKind::changed : RowKind::removed;
        const RowKind rightKind = kind == RowKind::changed ? RowKind::changed : RowKind::added;
        const auto start = static_cast<std::int64_t>(leftRows.size());
        const std::int64_t height = std::max(bc, ac);
        for (std::int64_t k = 0; k < height; ++k) {
            const std::int64_t row = start + k;
            if (k < bc) {
                leftRows.push_back(DisplayRow::source(bs + k, leftKind));
                leftLineToRow.enter(bs + k, row);
            } else {
                leftRows.push_back(DisplayRow::filler());
            }
            if (k < ac) {
                rightRows.push_back(DisplayRow::source(as + k, rightKind));
                rightLineToRow.enter(as + k, row);
            } else {
                rightRows.push_back(DisplayRow::filler());
            }
        }
        const RowRange rows { start, static_cast<std::int64_t>(leftRows.size()) };
        blocks.push_back({ hunk, rows, rows, kind });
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
    return pane == DiffPane::left ? leftLineToRow.row(line) : rightLineToRow.row(line);
}

} // namespace tavlon
