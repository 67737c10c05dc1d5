#include "Review/CommentableLines.h"

#include <algorithm>

namespace tavlon::CommentableLines {

namespace {

constexpr std::size_t contextLines = 3;

bool isChanged(const DisplayRow& row)
{
    const RowKind kind = row.kind();
    return kind == RowKind::removed || kind == RowKind::added || kind == RowKind::changed;
}

bool isUnchanged(const DisplayRow& row)
{
    return row.kind() == RowKind::context;
}

// Whether a row lies in the band of a fold; the folds are in row order.
bool isInFoldBand(std::span<const FoldRow> folds, std::int64_t row)
{
    const auto after = std::partition_point(
        folds.begin(), folds.end(), [row](const FoldRow& fold) { return fold.gapRows.upperBound <= row; });
    return after != folds.end() && after->gapRows.contains(row);
}

} // namespace

LineSet::LineSet(std::vector<std::int64_t> lines)
    : lines_(std::move(lines))
{
    std::sort(lines_.begin(), lines_.end());
    lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
}

bool LineSet::contains(std::int64_t line) const
{
    return std::binary_search(lines_.begin(), lines_.end(), line);
}

std::optional<LineSet::Run> LineSet::run(std::int64_t line) const
{
    const auto at = std::lower_bound(lines_.begin(), lines_.end(), line);
    if (at == lines_.end() || *at != line)
        return std::nullopt;
    // Walk out while the neighbours are the next numbers; the set is sorted and has no repeats.
    auto first = at;
    while (first != lines_.begin() && *(first - 1) == *first - 1)
        --first;
    auto last = at;
    while (last + 1 != lines_.end() && *(last + 1) == *last + 1)
        ++last;
    return Run { *first, *last };
}

LineSet lines(std::span<const DisplayRow> rows, std::span<const FoldRow> folds,
    std::span<const std::int64_t> changesWithoutRows)
{
    // A filler outside every fold band pads a change on this side: part of the change.
    const auto inChange = [&](std::size_t i) {
        const DisplayRow& row = rows[i];
        return isChanged(row) || (row.isFiller() && !isInFoldBand(folds, std::int64_t(i)));
    };
    std::vector<std::int64_t> found;
    const std::size_t count = rows.size();
    // The unchanged rows before `start` and from `end` on, up to three each, nearest first.
    const auto addContext = [&](std::size_t start, std::size_t end) {
        for (std::size_t back = 1; back <= contextLines && back <= start; ++back) {
            const DisplayRow& row = rows[start - back];
            if (!isUnchanged(row))
                break;
            found.push_back(*row.line());
        }
        for (std::size_t ahead = 0; ahead < contextLines && end + ahead < count; ++ahead) {
            const DisplayRow& row = rows[end + ahead];
            if (!isUnchanged(row))
                break;
            found.push_back(*row.line());
        }
    };
    std::size_t i = 0;
    while (i < count) {
        if (!inChange(i)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < count && inChange(i)) {
            if (isChanged(rows[i]))
                found.push_back(*rows[i].line());
            ++i;
        }
        // The walk then goes on after the run.
        addContext(start, i);
    }
    for (const std::int64_t at : changesWithoutRows) {
        if (at >= 0 && std::size_t(at) <= count)
            addContext(std::size_t(at), std::size_t(at));
    }
    return LineSet(std::move(found));
}

} // namespace tavlon::CommentableLines
