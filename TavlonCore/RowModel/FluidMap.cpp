/*
 * Lays out the rows of two panes that run line after line without fillers. One walk over the hunks
 * serves both the full map and its outline: the row containers passed in decide whether rows are
 * stored or just counted. The change blocks take their positions from those containers' sizes, so
 * both uses yield the same blocks.
 */
#include "RowModel/FluidMap.h"

#include <algorithm>
#include <future>

#include "RowModel/InOrderPairing.h"

#include "RowModel/RowCounter.h"

namespace tavlon {

namespace {

// Lays the rows out into `leftRows` and `rightRows`: row vectors for the map, counters for its
// outline or for the side another thread writes.
template <class LeftRows, class RightRows>
void layOut(const FileDiff& diff, std::span<const DiffHunk> hunks, LeftRows& leftRows, RightRows& rightRows,
    std::vector<ChangeBlock>& blocks)
{
    // A negative line count becomes 0 here; cast directly to an unsigned size it would ask for an
    // enormous reservation.
    detail::reserveRows(leftRows, static_cast<std::size_t>(std::max<std::int64_t>(diff.beforeLineCount, 0)));
    detail::reserveRows(rightRows, static_cast<std::size_t>(std::max<std::int64_t>(diff.afterLineCount, 0)));
    blocks.reserve(hunks.size());

    std::int64_t l = 0;
    std::int64_t r = 0;
    for (const DiffHunk& hunk : hunks) {
        const std::int64_t bs = hunk.beforeStart, bc = hunk.beforeCount;
        const std::int64_t as = hunk.afterStart, ac = hunk.afterCount;
        // The walk stops as soon as either side reaches its hunk, so context rows are added in
        // pairs even when the gaps before a hunk differ in length.
        while (l < bs && r < as) {
            leftRows.push_back(DisplayRow::source(l++, RowKind::context));
            rightRows.push_back(DisplayRow::source(r++, RowKind::context));
        }
        // Taken from the row count rather than from `l` and `r`, which are line numbers and match
        // the rows only for a consistent diff.
        const auto leftStart = static_cast<std::int64_t>(leftRows.size());
        const auto rightStart = static_cast<std::int64_t>(rightRows.size());
        const RowKind leftKind = ac == 0 ? RowKind::removed : RowKind::changed;
        const RowKind rightKind = bc == 0 ? RowKind::added : RowKind::changed;
        for (std::int64_t k = 0; k < bc; ++k)
            leftRows.push_back(DisplayRow::source(bs + k, leftKind));
        for (std::int64_t k = 0; k < ac; ++k)
            rightRows.push_back(DisplayRow::source(as + k, rightKind));
        // A side without lines gets an empty range at its current row.
        blocks.push_back({ hunk, { leftStart, static_cast<std::int64_t>(leftRows.size()) },
            { rightStart, static_cast<std::int64_t>(rightRows.size()) }, blockKind(hunk) });
        l = bs + bc;
        r = as + ac;
    }
    while (l < diff.beforeLineCount && r < diff.afterLineCount) {
        leftRows.push_back(DisplayRow::source(l++, RowKind::context));
        rightRows.push_back(DisplayRow::source(r++, RowKind::context));
    }
}

} // namespace

FluidMap::FluidMap(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks)
{
    std::vector<DiffHunk> storage;
    const std::span<const DiffHunk> hunks = detail::hunksToLayOut(diff, pairedHunks, storage);
    // A long pair's two sides are written at the same time, the left one on a thread of its own
    // (each side's rows follow from the hunks alone): a switch to this layout waits for one side.
    constexpr std::int64_t rowsWorthAThread = 50'000;
    if (std::max(diff.beforeLineCount, diff.afterLineCount) < rowsWorthAThread) {
        layOut(diff, hunks, leftRows, rightRows, blocks);
        return;
    }
    // Each thread writes its own side and counts the other, so they share only input that neither
    // changes. `blocks` belongs to the calling thread.
    auto left = std::async(std::launch::async, [&] {
        detail::RowCounter<DisplayRow> right;
        std::vector<ChangeBlock> unused;
        layOut(diff, hunks, leftRows, right, unused);
    });
    detail::RowCounter<DisplayRow> counted;
    layOut(diff, hunks, counted, rightRows, blocks);
    // Waits for the left rows and rethrows an exception from that thread.
    left.get();
}

FluidMap::Outline FluidMap::outline(const FileDiff& diff, const std::optional<std::vector<DiffHunk>>& pairedHunks)
{
    Outline result;
    std::vector<DiffHunk> storage;
    detail::RowCounter<DisplayRow> left;
    detail::RowCounter<DisplayRow> right;
    layOut(diff, detail::hunksToLayOut(diff, pairedHunks, storage), left, right, result.blocks);
    result.leftRowCount = static_cast<std::int64_t>(left.size());
    result.rightRowCount = static_cast<std::int64_t>(right.size());
    return result;
}

} // namespace tavlon
