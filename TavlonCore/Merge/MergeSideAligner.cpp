/*
 * Lines up the local and remote texts of a merge in one grid of rows by walking the base text
 * once. Each diff is first turned into a projection onto the base; the projections are then merged
 * position by position, and each row appends one cell to both panes, so the two row lists keep
 * equal lengths. The overload that takes texts computes the diffs and passes them to the one that
 * takes diffs. The line map at the end is independent of the rows and needs just one diff and its
 * two texts.
 */
#include "Merge/MergeSideAligner.h"

#include "Diff.h"
#include "RowModel/HunkPairing.h"

namespace tavlon {

namespace {

// One side projected onto the base: the side line kept for each base line (-1 where the side
// replaced or deleted it), and the side lines inserted before each base position.
struct Projection {
    std::vector<std::int64_t> sideLine;
    // The lines inserted before base line p are `inserted[insertionStart[p]]` up to, but not
    // including, `inserted[insertionStart[p + 1]]`. Position baseCount holds the lines after the
    // last base line, so there are baseCount + 2 entries.
    std::vector<std::int64_t> insertionStart; // per base position, into `inserted`
    std::vector<std::int64_t> inserted;
};

Projection project(const FileDiff& diff, std::int64_t baseCount, std::int64_t sideCount)
{
    Projection projection;
    projection.sideLine.assign(static_cast<std::size_t>(baseCount), -1);
    // Insertions are collected per position in hunk order, which is base order.
    std::vector<std::pair<std::int64_t, std::int64_t>> insertions; // (base position, first side line)
    std::vector<std::int64_t> insertionCounts;
    std::int64_t c = 0;
    std::int64_t s = 0;
    std::vector<std::int64_t> perPosition(static_cast<std::size_t>(baseCount) + 1, 0);
    for (const DiffHunk& hunk : diff.hunks) {
        // Between hunks the texts are equal, so base and side lines advance together. The bound on
        // baseCount keeps the write inside `sideLine` when a hunk starts past the base.
        for (std::int64_t k = c; k < hunk.beforeStart && k < baseCount; ++k)
            projection.sideLine[static_cast<std::size_t>(k)] = s++;
        const std::int64_t at = std::clamp<std::int64_t>(hunk.beforeStart, 0, baseCount);
        insertions.push_back({ at, hunk.afterStart });
        insertionCounts.push_back(hunk.afterCount);
        // Adds rather than assigns, because several hunks can land on one position, for instance
        // after clamping.
        perPosition[static_cast<std::size_t>(at)] += hunk.afterCount;
        c = hunk.beforeStart + hunk.beforeCount;
        s = hunk.afterStart + hunk.afterCount;
    }
    // The tail after the last hunk is unchanged text. Base lines for which the side has no line
    // left stay at -1, so no row can name a line that does not exist.
    for (std::int64_t k = c; k < baseCount; ++k)
        projection.sideLine[static_cast<std::size_t>(k)] = s < sideCount ? s++ : -1;
    projection.insertionStart.assign(static_cast<std::size_t>(baseCount) + 2, 0);
    for (std::int64_t p = 0; p <= baseCount; ++p)
        projection.insertionStart[static_cast<std::size_t>(p) + 1]
            = projection.insertionStart[static_cast<std::size_t>(p)] + perPosition[static_cast<std::size_t>(p)];
    projection.inserted.resize(static_cast<std::size_t>(projection.insertionStart.back()));
    // A write cursor for each position, copied so that `insertionStart` itself stays intact. The
    // last entry is the total and not the start of a position, so it is left out.
    std::vector<std::int64_t> fill(projection.insertionStart.begin(), projection.insertionStart.end() - 1);
    for (std::size_t h = 0; h < insertions.size(); ++h) {
        // Taken by reference: the cursor must advance in `fill`, so that a second hunk at the same
        // position continues behind the first.
        auto& at = fill[static_cast<std::size_t>(insertions[h].first)];
        for (std::int64_t j = 0; j < insertionCounts[h]; ++j)
            projection.inserted[static_cast<std::size_t>(at++)] = insertions[h].second + j;
    }
    return projection;
}

} // namespace

std::expected<MergeSideModel, DiffError> MergeSideAligner::align(const TextFile& base, const TextFile& local,
    const TextFile& remote, const DiffOptions& options, DiffEngine::Algorithm algorithm)
{
    const std::expected<FileDiff, DiffError> localDiff = Diff::compute(base, local, algorithm, options);
    if (!localDiff)
        return std::unexpected(localDiff.error());
    const std::expected<FileDiff, DiffError> remoteDiff = Diff::compute(base, remote, algorithm, options);
    if (!remoteDiff)
        return std::unexpected(remoteDiff.error());
    return align(*localDiff, *remoteDiff, static_cast<std::int64_t>(base.lines.size()),
        static_cast<std::int64_t>(local.lines.size()), static_cast<std::int64_t>(remote.lines.size()));
}

// Example: base A B C, where local replaces B by X and remote changes nothing. The rows are A|A,
// X|filler, filler|B, C|C.
MergeSideModel MergeSideAligner::align(const FileDiff& localDiff, const FileDiff& remoteDiff,
    std::int64_t baseLineCount, std::int64_t localLineCount, std::int64_t remoteLineCount)
{
    const Projection local = project(localDiff, baseLineCount, localLineCount);
    const Projection remote = project(remoteDiff, baseLineCount, remoteLineCount);
    MergeSideModel model;
    model.localLineToRow = LineRowTable(localLineCount);
    model.remoteLineToRow = LineRowTable(remoteLineCount);
    // This only sizes the reservation. The real number of rows can be larger, since inserted lines
    // of the two sides do not share rows.
    const std::size_t estimate = static_cast<std::size_t>(std::max(localLineCount, remoteLineCount) + 16);
    model.leftRows.reserve(estimate);
    model.rightRows.reserve(estimate);
    // The single place where rows are added: both panes grow together, so one index serves both
    // line tables. A cell without a line enters nothing in its table.
    const auto addRow = [&model](DisplayRow left, DisplayRow right) {
        const auto row = static_cast<std::int64_t>(model.leftRows.size());
        model.leftRows.push_back(left);
        model.rightRows.push_back(right);
        if (const auto line = left.line()) {
            model.localLineToRow.enter(*line, row);
            model.lastLocalLine = std::max(model.lastLocalLine, *line);
        }
        if (const auto line = right.line()) {
            model.remoteLineToRow.enter(*line, row);
            model.lastRemoteLine = std::max(model.lastRemoteLine, *line);
        }
    };
    // Runs one step past the last base line to emit what the sides inserted at the end; the break
    // below stops before `sideLine` would be read there.
    for (std::int64_t p = 0; p <= baseLineCount; ++p) {
        const auto position = static_cast<std::size_t>(p);
        for (auto i = local.insertionStart[position]; i < local.insertionStart[position + 1]; ++i)
            addRow(DisplayRow::source(local.inserted[static_cast<std::size_t>(i)], RowKind::added), DisplayRow::filler());
        for (auto i = remote.insertionStart[position]; i < remote.insertionStart[position + 1]; ++i)
            addRow(DisplayRow::filler(), DisplayRow::source(remote.inserted[static_cast<std::size_t>(i)], RowKind::added));
        if (p == baseLineCount)
            break;
        const std::int64_t l = local.sideLine[position];
        const std::int64_t r = remote.sideLine[position];
        // A base line that both sides dropped matches none of these cases and gets no row.
        if (l < 0 && r >= 0)
            addRow(DisplayRow::filler(), DisplayRow::source(r, RowKind::changed));
        else if (l >= 0 && r < 0)
            addRow(DisplayRow::source(l, RowKind::changed), DisplayRow::filler());
        else if (l >= 0 && r >= 0)
            addRow(DisplayRow::source(l, RowKind::context), DisplayRow::source(r, RowKind::context));
    }
    return model;
}

MergeLineMap mergeSideLineMap(
    const FileDiff& diff, const TextFile& base, const TextFile& side, DiffOptions::Whitespace whitespace)
{
    MergeLineMap map;
    for (const DiffHunk& hunk : HunkPairing::split(base, side, whitespace, diff)) {
        if (hunk.beforeCount <= 0 || hunk.afterCount <= 0)
            continue;
        for (std::int64_t j = 0; j < std::min(hunk.beforeCount, hunk.afterCount); ++j)
            map.emplace(hunk.afterStart + j, hunk.beforeStart + j);
    }
    return map;
}

} // namespace tavlon
