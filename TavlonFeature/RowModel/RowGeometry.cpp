#include "RowModel/RowGeometry.h"

#include <algorithm>
#include <cmath>

namespace tavlon {

namespace {

std::int64_t clampedRow(std::int64_t row, std::int64_t last)
{
    return std::max<std::int64_t>(0, std::min(row, last));
}

double measuredTop(const RowGeometry::Measured& measured, std::int64_t row)
{
    if (measured.offsets.empty())
        return 0;
    return measured.offsets[std::size_t(clampedRow(row, std::int64_t(measured.offsets.size()) - 1))];
}

} // namespace

double RowGeometry::top(std::int64_t row) const
{
    if (const auto* fixed = std::get_if<Fixed>(&layout))
        return fixed->lineHeight * double(clampedRow(row, fixed->rowCount));
    return measuredTop(std::get<Measured>(layout), row);
}

double RowGeometry::bottom(std::int64_t row) const
{
    if (const auto* fixed = std::get_if<Fixed>(&layout))
        return fixed->lineHeight * double(clampedRow(row, fixed->rowCount)) + fixed->lineHeight;
    const auto& measured = std::get<Measured>(layout);
    if (row >= 0 && row + 1 < std::int64_t(measured.offsets.size()))
        return measured.offsets[std::size_t(row + 1)];
    return measuredTop(measured, row) + measured.lineHeight;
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
    const auto& offsets = std::get<Measured>(layout).offsets;
    if (offsets.size() < 2 || !(y > 0))
        return 0;
    const auto lastRow = std::int64_t(offsets.size()) - 2;
    if (y >= offsets.back())
        return lastRow;
    // The first top above y belongs to the row after the one sought.
    const auto rowTops = offsets.begin() + lastRow + 1;
    const auto above = std::upper_bound(offsets.begin(), rowTops, y);
    return std::max<std::int64_t>(0, std::int64_t(above - offsets.begin()) - 1);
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
