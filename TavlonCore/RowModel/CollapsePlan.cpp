/*
 * Folds long unchanged stretches of rows into bands and translates row numbers between the full
 * layout and the folded one. A plan derives its runs from the gaps between changes and keeps,
 * beside each run, the number of rows removed before it. `displayRow`, `sourceRow` and `collapse`
 * all rely on those totals, so runs must be in row order and must not overlap. `FoldBands` finds
 * the fold whose band holds a given row.
 */
#include "RowModel/CollapsePlan.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tavlon {

namespace {

QString plural(std::int64_t count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// Counts the rows that hold a line, so a fold's caption leaves out padding. The range is clamped
// first, as it may reach past the end of these rows.
std::int64_t nonFillerRows(std::span<const DisplayRow> rows, RowRange range)
{
    const auto total = static_cast<std::int64_t>(rows.size());
    const std::int64_t lo = std::clamp<std::int64_t>(range.lowerBound, 0, total);
    const std::int64_t hi = std::clamp<std::int64_t>(range.upperBound, lo, total);
    return std::count_if(rows.begin() + lo, rows.begin() + hi, [](const DisplayRow& row) { return !row.isFiller(); });
}

} // namespace

namespace {

bool byBandStart(const FoldRow& a, const FoldRow& b)
{
    return a.gapRows.lowerBound < b.gapRows.lowerBound;
}

// Whether the folds are in row order with disjoint, non-empty bands: a list the bands can use as it is.
bool isBandTable(std::span<const FoldRow> folds)
{
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    for (const FoldRow& fold : folds) {
        if (fold.gapRows.isEmpty() || fold.gapRows.lowerBound < end)
            return false;
        end = fold.gapRows.upperBound;
    }
    return true;
}

} // namespace

// Builds a table that `find` can search by halves: empty bands are dropped, the rest sorted, and
// overlaps removed.
FoldBands::FoldBands(std::span<const FoldRow> folds)
{
    std::vector<FoldRow> table;
    table.reserve(folds.size());
    for (const FoldRow& fold : folds)
        if (!fold.gapRows.isEmpty())
            table.push_back(fold);
    // Folds come in row order; the sort keeps the earlier of two folds that start together.
    if (!std::ranges::is_sorted(table, byBandStart))
        std::ranges::stable_sort(table, byBandStart);
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    // `end` moves only when a fold is kept. Of bands 0 to 3, 2 to 5 and 4 to 6 (upper bounds
    // excluded), the second is dropped and the third stays, because it is compared with 3, not 5.
    std::erase_if(table, [&end](const FoldRow& fold) {
        if (fold.gapRows.lowerBound < end)
            return true;
        end = fold.gapRows.upperBound;
        return false;
    });
    folds_ = std::make_shared<const std::vector<FoldRow>>(std::move(table));
}

// Shares the caller's table without copying it when it is already ordered and disjoint, else
// builds a new one. A null pointer leaves no table, and `find` then finds nothing.
FoldBands::FoldBands(std::shared_ptr<const std::vector<FoldRow>> folds)
{
    if (!folds)
        return;
    if (isBandTable(*folds))
        folds_ = std::move(folds);
    else
        *this = FoldBands(std::span<const FoldRow>(*folds));
}

const FoldRow* FoldBands::find(std::int64_t row) const
{
    if (!folds_)
        return nullptr;
    // The last band that starts at or before the row.
    const auto after = std::ranges::upper_bound(
        *folds_, row, std::less {}, [](const FoldRow& fold) { return fold.gapRows.lowerBound; });
    if (after == folds_->begin())
        return nullptr;
    // Bands are disjoint, so only this one can hold the row; the row may still lie in the space
    // after it. The pointer returned refers into the shared table and is valid only while that
    // table lives.
    const FoldRow& fold = *std::prev(after);
    return fold.gapRows.contains(row) ? &fold : nullptr;
}

const FoldRow& FoldBands::at(std::int64_t row) const
{
    if (const FoldRow* fold = find(row))
        return *fold;
    throw std::out_of_range("no fold band holds this row");
}

QString FoldRow::caption() const
{
    return QStringLiteral("%1 unchanged line%2").arg(lineCount).arg(plural(lineCount));
}

QString FoldRow::expandCaption() const
{
    return QStringLiteral("Show %1 line%2").arg(lineCount).arg(plural(lineCount));
}

QString OpenFold::caption() const
{
    return QStringLiteral("Hide %1 line%2").arg(lineCount).arg(plural(lineCount));
}

// Each entry is the sum of what the earlier runs remove, a run of n rows removing n - `bandHeight`
// because its band remains. The entries stay parallel to `runs_`.
CollapsePlan::CollapsePlan(std::vector<CollapseRun> runs)
    : runs_(std::move(runs))
{
    removedBefore_.reserve(runs_.size());
    std::int64_t removed = 0;
    for (const CollapseRun& run : runs_) {
        removedBefore_.push_back(removed);
        removed += run.rows.count() - bandHeight;
    }
}

CollapsePlan::CollapsePlan(
    std::int64_t rowCount, std::span<const RowRange> blocks, std::int64_t context, std::int64_t minimumRun)
{
    if (rowCount <= 0)
        return;
    // A stored context is read unclamped: below 0 it would let runs reach into the changes and
    // fold them out of sight, and a huge value would overflow the row arithmetic.
    const std::int64_t c = std::clamp<std::int64_t>(context, 0, maximumContext);
    const std::int64_t minimum = std::max(minimumRun, smallestRun);
    std::vector<CollapseRun> runs;
    // The margin stands next to changes only, so before the first block the run may start at 0.
    // Whether a block was met is tracked on its own: a block with an empty range at row 0 (an
    // insertion at the top, seen from the fluid left pane) still keeps its context after it.
    bool seenBlock = false;
    std::int64_t end = 0;
    const auto append = [&](std::int64_t lo, std::int64_t hi) {
        // The id is the run's position at creation. `removingRuns` keeps it, so afterwards it is
        // no longer an index into `runs_`.
        runs.push_back({ { lo, hi }, static_cast<std::int64_t>(runs.size()) });
    };
    for (const RowRange& block : blocks) {
        // With 100 rows, a block on rows 40 to 44 and a context of 3, the first gap is rows 0 to
        // 36 and the tail starts at 48.
        const std::int64_t gapStart = seenBlock ? end + c : 0;
        const std::int64_t gapEnd = std::min(block.lowerBound, rowCount) - c;
        // Blocks closer together than twice the context give a negative length here, which a
        // positive minimum rejects.
        if (gapEnd - gapStart >= minimum)
            append(gapStart, gapEnd);
        // The maximum keeps a block nested in an earlier one from moving the end back and folding
        // changed rows.
        end = std::max(end, block.upperBound);
        seenBlock = true;
    }
    const std::int64_t tailStart = seenBlock ? std::min(end, rowCount) + c : 0;
    if (rowCount - tailStart >= minimum)
        append(tailStart, rowCount);
    *this = CollapsePlan(std::move(runs));
}

const CollapsePlan& CollapsePlan::empty()
{
    static const CollapsePlan plan;
    return plan;
}

std::int64_t CollapsePlan::hiddenRowCount() const
{
    if (runs_.empty())
        return 0;
    return removedBefore_.back() + runs_.back().rows.count() - bandHeight;
}

// The remaining runs keep their source rows and ids; only the totals are computed anew, since rows
// below a dropped run move down.
CollapsePlan CollapsePlan::removingRuns(const std::unordered_set<std::int64_t>& ids) const
{
    if (ids.empty())
        return *this;
    std::vector<CollapseRun> kept;
    kept.reserve(runs_.size());
    std::copy_if(runs_.begin(), runs_.end(), std::back_inserter(kept),
        [&](const CollapseRun& run) { return !ids.contains(run.id); });
    return CollapsePlan(std::move(kept));
}

// For one run over rows 10 to 29, row 5 stays 5, every row of the run maps to 11, and row 40
// becomes 40 - (20 - `bandHeight`). Row 11 is the same anchor, one below the band's start, that
// `collapse` stores in the fold.
std::int64_t CollapsePlan::displayRow(std::int64_t forRow) const
{
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), forRow,
        [](std::int64_t row, const CollapseRun& run) { return row < run.rows.lowerBound; });
    const auto k = static_cast<std::size_t>(after - runs_.begin());
    if (k == 0)
        return forRow;
    const RowRange rows = runs_[k - 1].rows;
    const std::int64_t removed = removedBefore_[k - 1];
    if (rows.contains(forRow))
        return rows.lowerBound - removed + 1;
    return forRow - removed - (rows.count() - bandHeight);
}

// Adds back the rows removed by each band that ends at or above the display row. A row inside a
// band maps to the run's start plus its offset in the band, so this does not undo `displayRow` for
// folded rows.
std::int64_t CollapsePlan::sourceRow(std::int64_t forDisplayRow) const
{
    std::int64_t shift = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const std::int64_t bandStart = runs_[i].rows.lowerBound - removedBefore_[i];
        if (forDisplayRow < bandStart + bandHeight)
            break;
        shift += runs_[i].rows.count() - bandHeight;
    }
    return forDisplayRow + shift;
}

RowRange CollapsePlan::displayRows(RowRange rows) const
{
    const std::int64_t start = displayRow(rows.lowerBound);
    // The length is kept as it is, so the result is exact only for ranges that no collapsed run
    // cuts into.
    return { start, start + rows.count() };
}

std::optional<CollapseRun> CollapsePlan::run(std::int64_t containing) const
{
    for (const CollapseRun& run : runs_)
        if (run.rows.contains(containing))
            return run;
    return std::nullopt;
}

std::vector<OpenFold> CollapsePlan::openFolds(
    std::span<const DisplayRow> rows, std::span<const CollapseRun> openRuns) const
{
    std::vector<OpenFold> folds;
    const auto total = static_cast<std::int64_t>(rows.size());
    for (const CollapseRun& open : openRuns) {
        const std::int64_t lo = std::clamp<std::int64_t>(open.rows.lowerBound, 0, total);
        const std::int64_t hi = std::clamp<std::int64_t>(open.rows.upperBound, lo, total);
        if (hi <= lo)
            continue;
        const std::int64_t start = displayRow(lo);
        // The full height is used because an open run shows all its rows, so this plan must not
        // fold it.
        folds.push_back({ { start, start + (hi - lo) }, nonFillerRows(rows, { lo, hi }), open.id });
    }
    return folds;
}

CollapsedRows CollapsePlan::collapse(std::span<const DisplayRow> rows, std::span<const CollapseRun> openRuns) const
{
    CollapsedRows result;
    result.openFolds = openFolds(rows, openRuns);
    const auto total = static_cast<std::int64_t>(rows.size());
    if (runs_.empty()) {
        result.rows.assign(rows.begin(), rows.end());
        return result;
    }

    // The rows may be fewer than the plan hides; without the floor at 0 a negative difference
    // would become a huge size.
    result.rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(total - hiddenRowCount(), 0)));
    result.folds.reserve(runs_.size());
    std::int64_t i = 0;
    std::size_t j = 0;
    while (i < total) {
        // A run is met only when `i` lands exactly on its start, which is why order and
        // disjointness matter: a run passed by would also hold up all later ones.
        if (j < runs_.size() && runs_[j].rows.lowerBound == i) {
            const CollapseRun& run = runs_[j];
            const auto e = static_cast<std::int64_t>(result.rows.size());
            result.folds.push_back({ e + 1, { e, e + bandHeight }, run.rows, nonFillerRows(rows, run.rows), run.id });
            result.rows.insert(result.rows.end(), bandHeight, DisplayRow::filler());
            // Skips the folded rows. A run reaching past the last row simply ends the loop.
            i = run.rows.upperBound;
            ++j;
        } else {
            result.rows.push_back(rows[static_cast<std::size_t>(i++)]);
        }
    }
    return result;
}

} // namespace tavlon
