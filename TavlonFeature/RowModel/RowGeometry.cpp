#include "RowModel/RowGeometry.h"

#include "LargeMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tavlon {

namespace {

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

bool oneLineEach(std::span<const std::int64_t> fragmentCounts)
{
    return std::ranges::all_of(fragmentCounts, [](std::int64_t count) { return count <= 1; });
}

} // namespace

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
    reserveWritten(rows->tree, fragmentCounts.size() / blockRows + 2);
    double y = 0;
    for (const std::int64_t count : fragmentCounts) {
        const double next = nextTop(y, count, lineHeight);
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

void RowGeometry::Measured::rebuild(Rows& rows)
{
    // Each block's sum, then the linear construction: each node passes its sum on to its parent.
    const std::size_t n = rows.heights.size();
    const std::size_t blocks = (n + blockRows - 1) / blockRows;
    rows.tree.assign(blocks + 1, 0.0);
    for (std::size_t row = 0; row < n; ++row)
        rows.tree[row / blockRows + 1] += rows.heights[row];
    for (std::size_t i = 1; i <= blocks; ++i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= blocks)
            rows.tree[parent] += rows.tree[i];
    }
}

const std::vector<double>& RowGeometry::Measured::heights() const
{
    static const std::vector<double> none;
    return rows_ ? rows_->heights : none;
}

RowGeometry::Measured::Rows& RowGeometry::Measured::ownRows()
{
    if (!rows_)
        rows_ = std::make_shared<Rows>(Rows { {}, { 0.0 } });
    else if (rows_.use_count() > 1)
        rows_ = std::make_shared<Rows>(*rows_);
    return *rows_;
}

double RowGeometry::Measured::prefix(std::int64_t count) const
{
    // The whole blocks above through the tree, then the rows of the last block one by one (they
    // lie side by side in memory).
    if (count <= 0)
        return 0;
    const auto block = std::size_t(count) / blockRows;
    double sum = 0;
    for (auto i = block; i > 0; i &= i - 1)
        sum += rows_->tree[i];
    const double* heights = rows_->heights.data();
    for (auto row = block * blockRows; row < std::size_t(count); ++row)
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
    if (n == 0 || !(y > origin_))
        return 0;
    // The largest count of rows whose heights add up to at most y: that many rows lie above the
    // row under y. Whole blocks first, then the rows of the next block one by one.
    double remaining = y - origin_;
    const std::size_t blocks = rows_->tree.size() - 1;
    std::size_t block = 0;
    for (std::size_t step = std::bit_floor(std::max<std::size_t>(blocks, 1)); step > 0; step >>= 1) {
        const std::size_t next = block + step;
        if (next <= blocks && rows_->tree[next] <= remaining) {
            block = next;
            remaining -= rows_->tree[next];
        }
    }
    std::size_t count = block * blockRows;
    const std::size_t end = std::min(std::size_t(n), count + blockRows);
    while (count < end && rows_->heights[count] <= remaining) {
        remaining -= rows_->heights[count];
        ++count;
    }
    return std::min<std::int64_t>(std::int64_t(count), n - 1);
}

void RowGeometry::Measured::setHeight(std::int64_t row, double height)
{
    if (row < 0 || row >= rowCount())
        return;
    const double delta = height - rows_->heights[std::size_t(row)];
    if (delta == 0)
        return;
    Rows& rows = ownRows();
    rows.heights[std::size_t(row)] = height;
    for (auto i = std::size_t(row) / blockRows + 1; i < rows.tree.size(); i += i & (~i + 1))
        rows.tree[i] += delta;
}

void RowGeometry::Measured::replaceRows(std::int64_t first, std::int64_t removed, std::span<const double> added)
{
    first = clampedRow(first, rowCount());
    removed = std::clamp<std::int64_t>(removed, 0, rowCount() - first);
    // A few rows of the same count change height one by one (O(log n) each); many rows (a whole
    // document rewritten) are replaced and summed again in one pass.
    if (removed == std::int64_t(added.size()) && removed <= std::max<std::int64_t>(64, rowCount() / 64)) {
        for (std::size_t i = 0; i < added.size(); ++i)
            setHeight(first + std::int64_t(i), added[i]);
        return;
    }
    Rows& rows = ownRows();
    const auto at = rows.heights.begin() + first;
    rows.heights.erase(at, at + removed);
    rows.heights.insert(rows.heights.begin() + first, added.begin(), added.end());
    rebuild(rows);
}

void RowGeometry::Measured::replaceRowRuns(std::span<const RowRun> runs)
{
    if (runs.size() == 1) {
        replaceRows(runs.front().first, runs.front().removed, runs.front().heights);
        return;
    }
    // Rows that only change height are set one by one while they are few.
    std::int64_t changed = 0;
    bool sameCounts = true;
    for (const RowRun& run : runs) {
        sameCounts = sameCounts && run.removed == std::int64_t(run.heights.size());
        changed += run.removed;
    }
    if (sameCounts && changed <= std::max<std::int64_t>(64, rowCount() / 64)) {
        for (const RowRun& run : runs)
            for (std::size_t i = 0; i < run.heights.size(); ++i)
                setHeight(run.first + std::int64_t(i), run.heights[i]);
        return;
    }
    // The rows so far are `written`, followed by the old rows from `read` on.
    const std::vector<double>& old = heights();
    const auto oldCount = std::int64_t(old.size());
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
            const std::vector<double> kept(written.begin() + first + fromWritten, written.end());
            written.resize(std::size_t(first));
            written.insert(written.end(), run.heights.begin(), run.heights.end());
            written.insert(written.end(), kept.begin(), kept.end());
            removed -= fromWritten;
        } else {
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
        if (row >= double(fixed->rowCount - 1))
            return fixed->rowCount - 1;
        return std::int64_t(row);
    }
    return std::get<Measured>(layout).rowAtY(y);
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

} // namespace tavlon
