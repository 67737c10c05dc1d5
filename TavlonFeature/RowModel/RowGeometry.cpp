/*
 * Places rows vertically in one of two forms: a fixed one, where each row is one line high and
 * positions are plain arithmetic, and a measured one with a height per row. The measured form
 * groups rows into blocks and blocks into stretches, with running sums for both, so finding a top
 * or the row under a y adds up few heights. Copies of a measured geometry share their tables until
 * one is changed, and each such change takes a new version. The memo at the end uses that version
 * to tell whether tops it has already worked out still hold.
 */
#include "RowModel/RowGeometry.h"

#include "LargeMemory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace tavlon {

namespace {

// Callers pass the row count as `last`, so a row just past the end stays as it is and stands for
// the bottom edge of the text. With no rows the result is 0.
std::int64_t clampedRow(std::int64_t row, std::int64_t last)
{
    return std::max<std::int64_t>(0, std::min(row, last));
}

// The top of the row after one of max(count, 1) lines at `y`: each height is the difference of two
// running sums, exactly as taken from the offsets.
double nextTop(double y, std::int64_t count, double lineHeight)
{
    return y + double(std::max<std::int64_t>(count, 1)) * lineHeight;
}

// Counts of 0 pass as well, since `nextTop` gives such a row one line. An empty list also passes
// and leads to a fixed geometry of no rows.
bool oneLineEach(std::span<const std::int64_t> fragmentCounts)
{
    return std::ranges::all_of(fragmentCounts, [](std::int64_t count) { return count <= 1; });
}

} // namespace

// The offsets are row edges, one more than there are rows: 5, 25, 65 give an origin of 5 and
// heights 20 and 40. Without offsets no tables are made at all, which the other methods have to
// allow for.
RowGeometry::Measured::Measured(std::span<const double> offsets, double height)
    : lineHeight(height)
{
    if (offsets.empty())
        return;
    origin_ = offsets.front();
    auto rows = std::make_shared<Rows>();
    rows->heights.reserve(offsets.size() - 1);
    for (std::size_t i = 1; i < offsets.size(); ++i)
        rows->heights.push_back(offsets[i] - offsets[i - 1]);
    rebuild(*rows);
    rows_ = std::move(rows);
}

RowGeometry::Measured RowGeometry::Measured::fromCounts(
    std::span<const std::int64_t> fragmentCounts, double lineHeight, double& total)
{
    Measured measured;
    measured.lineHeight = lineHeight;
    auto rows = std::make_shared<Rows>();
    // Both tables are written whole while a pane loads: their pages are mapped in at once rather
    // than one fault at a time.
    reserveWritten(rows->heights, fragmentCounts.size());
    reserveWritten(rows->blockTops, fragmentCounts.size() / blockRows + 1);
    double y = 0;
    for (const std::int64_t count : fragmentCounts) {
        const double next = nextTop(y, count, lineHeight);
        // The height is stored as this difference, not as count times line height, because
        // `holdsCounts` repeats the same arithmetic and compares exactly; a different rounding
        // here would make it miss a match.
        rows->heights.push_back(next - y);
        y = next;
    }
    measured.rebuild(*rows);
    measured.rows_ = std::move(rows);
    total = y;
    return measured;
}

RowGeometry::Measured RowGeometry::Measured::fromHeights(std::vector<double> heights, double lineHeight)
{
    Measured measured;
    measured.lineHeight = lineHeight;
    auto rows = std::make_shared<Rows>();
    rows->heights = std::move(heights);
    measured.rebuild(*rows);
    measured.rows_ = std::move(rows);
    return measured;
}

// Checks the counts without building a second table. Counts 1, 3, 0 at line height 20 give tops 0,
// 20, 80, 100, so the stored heights have to be exactly 20, 60, 20. A shifted origin is refused
// because tops made from counts start at 0.
bool RowGeometry::Measured::holdsCounts(std::span<const std::int64_t> fragmentCounts, double height) const
{
    if (!rows_ || origin_ != 0 || lineHeight != height || rows_->heights.size() != fragmentCounts.size())
        return false;
    double y = 0;
    for (std::size_t row = 0; row < fragmentCounts.size(); ++row) {
        const double next = nextTop(y, fragmentCounts[row], height);
        if (rows_->heights[row] != next - y)
            return false;
        y = next;
    }
    return true;
}

// The first number handed out is 1, which leaves 0 free to mean that there are no heights.
std::uint64_t RowGeometry::Measured::nextVersion()
{
    // Geometries are also made on the measuring threads.
    static std::atomic<std::uint64_t> last { 0 };
    return ++last;
}

// Needed whenever the number of rows changes, since the rows after the change then move to other
// blocks and stretches. `stretchTops` has one entry more than there are stretches: the last is the
// height of all rows, and without rows it is the single 0.
void RowGeometry::Measured::rebuild(Rows& rows)
{
    const std::size_t n = rows.heights.size();
    const std::size_t stretches = (n + stretchRows - 1) / stretchRows;
    rows.blockTops.resize((n + blockRows - 1) / blockRows);
    rows.stretchSums.resize(stretches);
    rows.stretchTops.resize(stretches + 1);
    rows.stretchTops[0] = 0;
    for (std::size_t stretch = 0; stretch < stretches; ++stretch)
        sumStretch(rows, stretch);
    stackStretches(rows, 0);
}

// Block tops count from the start of their stretch, not from the first row, so a changed height
// leaves the block tops of other stretches valid. `stackStretches` has to follow, as the tops of
// later stretches are out of date until then. The last stretch may be short.
void RowGeometry::Measured::sumStretch(Rows& rows, std::size_t stretch)
{
    const std::size_t end = std::min(rows.heights.size(), (stretch + 1) * stretchRows);
    const double* heights = rows.heights.data();
    double sum = 0;
    for (std::size_t row = stretch * stretchRows; row < end; ++row) {
        if (row % blockRows == 0)
            rows.blockTops[row / blockRows] = sum;
        sum += heights[row];
    }
    rows.stretchSums[stretch] = sum;
}

// Builds on the top of stretch `first`, which has to be right already. A change inside a stretch
// does not move that stretch's own top, so passing the changed stretch is enough.
void RowGeometry::Measured::stackStretches(Rows& rows, std::size_t first)
{
    for (std::size_t stretch = first; stretch < rows.stretchSums.size(); ++stretch)
        rows.stretchTops[stretch + 1] = rows.stretchTops[stretch] + rows.stretchSums[stretch];
}

// The static empty vector lets callers hold a reference even when there are no tables.
const std::vector<double>& RowGeometry::Measured::heights() const
{
    static const std::vector<double> none;
    return rows_ ? rows_->heights : none;
}

// Each in-place change goes through here before it writes. Tables shared with a copy of this
// geometry are cloned first, so the copy keeps its heights; tables that do not exist yet start
// with the one 0 that the stretch tops need.
RowGeometry::Measured::Rows& RowGeometry::Measured::ownRows()
{
    if (!rows_) {
        rows_ = std::make_shared<Rows>();
        rows_->stretchTops = { 0.0 };
    } else if (rows_.use_count() > 1) {
        rows_ = std::make_shared<Rows>(*rows_);
    }
    // The heights are about to change.
    rows_->version = nextVersion();
    return *rows_;
}

// Adds the top of the stretch, the top of the block within it, and then fewer than `blockRows`
// single heights. A positive count requires that the tables exist, which `top` ensures by clamping
// to the row count.
double RowGeometry::Measured::prefix(std::int64_t count) const
{
    if (count <= 0)
        return 0;
    const auto rows = std::size_t(count);
    // The full count is answered here because its block index can lie one past the last block.
    if (rows >= rows_->heights.size())
        return rows_->stretchTops.back();
    const auto block = rows / blockRows;
    double sum = rows_->stretchTops[rows / stretchRows] + rows_->blockTops[block];
    const double* heights = rows_->heights.data();
    for (auto row = block * blockRows; row < rows; ++row)
        sum += heights[row];
    return sum;
}

double RowGeometry::Measured::top(std::int64_t row) const
{
    return origin_ + prefix(clampedRow(row, rowCount()));
}

double RowGeometry::Measured::height(std::int64_t row) const
{
    if (row < 0 || row >= rowCount())
        return lineHeight;
    return rows_->heights[std::size_t(row)];
}

std::int64_t RowGeometry::Measured::rowAtY(double y) const
{
    const std::int64_t n = rowCount();
    // Written as a negated comparison so that a NaN `y` also ends at row 0.
    if (n == 0 || !(y > origin_))
        return 0;
    // The largest count of rows whose heights add up to at most y: that many rows lie above the
    // row under y. The last stretch that starts at or above y, the last block in it that does,
    // then the rows of that block one by one.
    double remaining = y - origin_;
    const std::vector<double>& stretchTops = rows_->stretchTops;
    // `remaining` is above 0 and the first stretch top is 0, so the search passes at least one
    // entry and the subtraction cannot go below 0. The binary searches need tops that do not
    // descend, hence heights that are not negative.
    const auto stretch = std::size_t(std::upper_bound(stretchTops.begin(), stretchTops.end(), remaining) - stretchTops.begin()) - 1;
    // At or below the bottom edge of all rows the last row is the answer.
    if (stretch + 1 >= stretchTops.size())
        return n - 1;
    remaining -= stretchTops[stretch];
    const auto firstBlock = rows_->blockTops.begin() + std::ptrdiff_t(stretch * stretchBlocks);
    const auto endBlock = rows_->blockTops.begin()
        + std::ptrdiff_t(std::min(rows_->blockTops.size(), (stretch + 1) * stretchBlocks));
    const auto block = std::size_t(std::upper_bound(firstBlock, endBlock, remaining) - rows_->blockTops.begin()) - 1;
    remaining -= rows_->blockTops[block];
    std::size_t count = block * blockRows;
    const std::size_t end = std::min(std::size_t(n), count + blockRows);
    // A `y` exactly on an edge belongs to the row below it: for heights 20, 60, 20 and 80
    // remaining, the loop takes off 20 and 60, meets 20 with 0 left, and stops at row 2.
    while (count < end && rows_->heights[count] <= remaining) {
        remaining -= rows_->heights[count];
        ++count;
    }
    // Taking heights off one by one can round differently from the stored sums, so the loop may
    // step past the last row.
    return std::min<std::int64_t>(std::int64_t(count), n - 1);
}

void RowGeometry::Measured::setHeight(std::int64_t row, double height)
{
    // An unchanged height returns before `ownRows`, so the tables stay shared and the version
    // stays, and tops remembered for it remain usable.
    if (row < 0 || row >= rowCount() || rows_->heights[std::size_t(row)] == height)
        return;
    Rows& rows = ownRows();
    rows.heights[std::size_t(row)] = height;
    const std::size_t stretch = std::size_t(row) / stretchRows;
    sumStretch(rows, stretch);
    stackStretches(rows, stretch);
}

void RowGeometry::Measured::replaceRows(std::int64_t first, std::int64_t removed, std::span<const double> added)
{
    // A start past the end becomes an append: with 5 rows, `first` 9 and `removed` 2 turn into 5
    // and 0.
    first = clampedRow(first, rowCount());
    removed = std::clamp<std::int64_t>(removed, 0, rowCount() - first);
    // Rows of the same count change height in place: only their stretches are summed again; rows
    // that come or go move the rows after them, which are summed again in one pass.
    if (removed == std::int64_t(added.size())) {
        // The test for 0 comes first because without tables `rows_` is null and the comparison
        // must not run.
        if (removed == 0 || std::equal(added.begin(), added.end(), rows_->heights.begin() + first))
            return;
        Rows& rows = ownRows();
        std::ranges::copy(added, rows.heights.begin() + first);
        const std::size_t firstStretch = std::size_t(first) / stretchRows;
        for (std::size_t stretch = firstStretch; stretch <= std::size_t(first + removed - 1) / stretchRows; ++stretch)
            sumStretch(rows, stretch);
        stackStretches(rows, firstStretch);
        return;
    }
    Rows& rows = ownRows();
    const auto at = rows.heights.begin() + first;
    rows.heights.erase(at, at + removed);
    rows.heights.insert(rows.heights.begin() + first, added.begin(), added.end());
    rebuild(rows);
}

// Runs are applied in sequence: each `first` counts rows as they stand after the runs before it.
// When every run puts back as many rows as it takes, the heights are set in place; otherwise a new
// table is merged from the old one.
void RowGeometry::Measured::replaceRowRuns(std::span<const RowRun> runs)
{
    if (runs.size() == 1) {
        replaceRows(runs.front().first, runs.front().removed, runs.front().heights);
        return;
    }
    // Rows that only change height are set in place, each stretch they touch summed again once.
    bool sameCounts = true;
    for (const RowRun& run : runs)
        sameCounts = sameCounts && run.removed == std::int64_t(run.heights.size());
    if (sameCounts) {
        const std::int64_t n = rowCount();
        // Looks for a real change before `ownRows` is called, so runs that repeat the present
        // heights neither clone the tables nor take a new version.
        bool changes = false;
        for (const RowRun& run : runs)
            for (std::size_t i = 0; i < run.heights.size() && !changes; ++i) {
                const std::int64_t row = run.first + std::int64_t(i);
                changes = row >= 0 && row < n && rows_->heights[std::size_t(row)] != run.heights[i];
            }
        if (!changes)
            return;
        Rows& rows = ownRows();
        // Runs in row order: each stretch a change reached is summed again once, after its last
        // change; the tops of the stretches once, from the first.
        std::optional<std::size_t> firstStretch;
        std::optional<std::size_t> pending;
        for (const RowRun& run : runs)
            for (std::size_t i = 0; i < run.heights.size(); ++i) {
                const std::int64_t row = run.first + std::int64_t(i);
                if (row < 0 || row >= n || rows.heights[std::size_t(row)] == run.heights[i])
                    continue;
                rows.heights[std::size_t(row)] = run.heights[i];
                const std::size_t stretch = std::size_t(row) / stretchRows;
                // Summing waits until a change lands in another stretch. Changes in stretches 2, 2
                // and 5 sum stretch 2 on reaching 5, stretch 5 after the loop, and then restack
                // from 2.
                if (pending && *pending != stretch)
                    sumStretch(rows, *pending);
                pending = stretch;
                firstStretch = std::min(firstStretch.value_or(stretch), stretch);
            }
        if (pending)
            sumStretch(rows, *pending);
        if (firstStretch)
            stackStretches(rows, *firstStretch);
        return;
    }
    // The rows so far are `written`, followed by the old rows from `read` on.
    const std::vector<double>& old = heights();
    const auto oldCount = std::int64_t(old.size());
    // The merge goes into a new table because `old` still refers to the current one, which copies
    // of this geometry may share; it is replaced at the very end.
    auto rows = std::make_shared<Rows>();
    std::vector<double>& written = rows->heights;
    std::int64_t growth = 0;
    for (const RowRun& run : runs)
        growth += std::int64_t(run.heights.size()) - run.removed;
    written.reserve(std::size_t(std::max<std::int64_t>(0, oldCount + growth)));
    std::int64_t read = 0;
    for (const RowRun& run : runs) {
        const std::int64_t first = std::max<std::int64_t>(0, run.first);
        std::int64_t removed = std::max<std::int64_t>(0, run.removed);
        if (first < std::int64_t(written.size())) {
            // The run begins in rows an earlier one wrote.
            const std::int64_t fromWritten = std::min<std::int64_t>(removed, std::int64_t(written.size()) - first);
            // The rows behind the removed part are set aside before the resize cuts them off, then
            // put back after the new ones. What is left of `removed` comes off the old rows not
            // yet read.
            const std::vector<double> kept(written.begin() + first + fromWritten, written.end());
            written.resize(std::size_t(first));
            written.insert(written.end(), run.heights.begin(), run.heights.end());
            written.insert(written.end(), kept.begin(), kept.end());
            removed -= fromWritten;
        } else {
            // Copies the untouched old rows between two runs. With 10 old rows, a run at 2
            // replacing 1 row by 3 leaves 5 written and `read` at 3; a run at 7 then copies old
            // rows 3 and 4, since 3 + 7 - 5 is 5.
            const std::int64_t until = std::min(oldCount, read + first - std::int64_t(written.size()));
            written.insert(written.end(), old.begin() + read, old.begin() + until);
            read = until;
            written.insert(written.end(), run.heights.begin(), run.heights.end());
        }
        read = std::min(oldCount, read + removed);
    }
    written.insert(written.end(), old.begin() + read, old.end());
    rebuild(*rows);
    rows_ = std::move(rows);
}

// Gives one edge more than there are rows, or just the origin without rows. It adds row by row,
// while `top` adds grouped sums, so the two can differ by rounding.
std::vector<double> RowGeometry::Measured::offsets() const
{
    std::vector<double> result;
    result.reserve(heights().size() + 1);
    double y = origin_;
    result.push_back(y);
    for (const double height : heights()) {
        y += height;
        result.push_back(y);
    }
    return result;
}

RowGeometry RowGeometry::ofCounts(std::span<const std::int64_t> fragmentCounts, double lineHeight, double& total)
{
    // A table of heights is built only when some row wraps. At line height 20, counts 1, 0, 1 give
    // a fixed geometry with a total of 60, and 1, 3, 1 a measured one with a total of 100.
    if (oneLineEach(fragmentCounts)) {
        const RowGeometry geometry = fixed(lineHeight, std::int64_t(fragmentCounts.size()));
        total = geometry.top(geometry.rowCount());
        return geometry;
    }
    return measuredCounts(fragmentCounts, lineHeight, total);
}

bool RowGeometry::holdsCounts(std::span<const std::int64_t> fragmentCounts, double lineHeight) const
{
    if (const auto* held = std::get_if<Fixed>(&layout))
        return *held == Fixed { lineHeight, std::int64_t(fragmentCounts.size()) } && oneLineEach(fragmentCounts);
    // The form has to match the one `ofCounts` would choose, so a measured geometry is refused
    // when each row takes one line, even if its heights agree.
    return !oneLineEach(fragmentCounts) && std::get<Measured>(layout).holdsCounts(fragmentCounts, lineHeight);
}

double RowGeometry::top(std::int64_t row) const
{
    if (const auto* fixed = std::get_if<Fixed>(&layout))
        return fixed->lineHeight * double(clampedRow(row, fixed->rowCount));
    return std::get<Measured>(layout).top(row);
}

double RowGeometry::bottom(std::int64_t row) const
{
    if (const auto* fixed = std::get_if<Fixed>(&layout))
        return fixed->lineHeight * double(clampedRow(row, fixed->rowCount)) + fixed->lineHeight;
    const auto& measured = std::get<Measured>(layout);
    // Using the next row's top makes the two edges exactly equal, with no gap from rounding.
    // Outside the rows the bottom lies one line below the clamped top.
    if (row >= 0 && row < measured.rowCount())
        return measured.top(row + 1);
    return measured.top(row) + measured.lineHeight;
}

std::int64_t RowGeometry::rowAtY(double y) const
{
    if (const auto* fixed = std::get_if<Fixed>(&layout)) {
        if (!(fixed->rowCount > 0 && fixed->lineHeight > 0))
            return 0;
        const double row = std::floor(y / fixed->lineHeight);
        if (!(row > 0)) // also NaN
            return 0;
        // Compared as a double before the cast, because converting a value too large for the
        // integer is undefined. For an ordinary case, `y` 45 at line height 20 gives 2.25 and so
        // row 2.
        if (row >= double(fixed->rowCount - 1))
            return fixed->rowCount - 1;
        return std::int64_t(row);
    }
    return std::get<Measured>(layout).rowAtY(y);
}

RowGeometry::Identity RowGeometry::identity() const
{
    Identity identity;
    identity.form = layout.index();
    if (const auto* fixed = std::get_if<Fixed>(&layout)) {
        identity.lineHeight = fixed->lineHeight;
        identity.rowCount = fixed->rowCount;
    } else if (const auto* measured = std::get_if<Measured>(&layout)) {
        identity.lineHeight = measured->lineHeight;
        // The version stands for all the heights, so identities can be compared without going
        // through the rows.
        identity.version = measured->version();
        identity.origin = measured->origin();
        // Without heights there is no version: such geometries are never taken for one another.
        identity.rowCount = identity.version == 0 ? -1 : 0;
    }
    return identity;
}

std::int64_t RowGeometry::rowCount() const
{
    if (const auto* fixed = std::get_if<Fixed>(&layout))
        return fixed->rowCount;
    return std::get<Measured>(layout).rowCount();
}

std::vector<double> RowGeometry::offsets(std::span<const std::int64_t> fragmentCounts, double lineHeight)
{
    std::vector<double> result;
    result.reserve(fragmentCounts.size() + 1);
    double y = 0;
    result.push_back(y);
    for (const std::int64_t count : fragmentCounts) {
        y += double(std::max<std::int64_t>(count, 1)) * lineHeight;
        result.push_back(y);
    }
    return result;
}

// Call this before `top`, with a geometry that outlives those calls, since its address is kept.
// Remembered tops survive from one call to the next as long as version, origin and line height are
// the same.
void RowTopsMemo::begin(const RowGeometry& geometry)
{
    geometry_ = &geometry;
    const auto* measured = std::get_if<RowGeometry::Measured>(&geometry.layout);
    if (!measured) {
        // A fixed top is one multiplication and not worth remembering. The reset also makes the
        // next measured geometry start with empty slots.
        held_.reset();
        return;
    }
    const Held held { measured->version(), measured->origin(), measured->lineHeight };
    if (held_ != held) {
        held_ = held;
        rows_.clear();
        tops_.clear();
    }
}

// `index` is a slot the caller picks, and asking for another row in the same slot overwrites it.
// Repeated passes gain when they ask for the same rows in the same slots.
double RowTopsMemo::top(std::size_t index, std::int64_t row)
{
    if (!held_)
        return geometry_->top(row);
    if (index < rows_.size() && rows_[index] == row)
        return tops_[index];
    const double top = geometry_->top(row);
    if (index >= rows_.size()) {
        // Slots skipped over get the lowest integer as their row, so they do not pass for
        // remembered ones: a first call with index 3 makes four slots and fills the last.
        rows_.resize(index + 1, std::numeric_limits<std::int64_t>::min());
        tops_.resize(index + 1);
    }
    rows_[index] = row;
    tops_[index] = top;
    return top;
}

} // namespace tavlon
