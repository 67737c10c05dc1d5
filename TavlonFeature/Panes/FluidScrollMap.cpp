/*
 * Builds two parallel lists of anchors from the change blocks and maps an offset by finding its
 * segment in one list and interpolating within the same segment of the other. The constructor
 * pushes to both lists in step because map() pairs them by index alone. Its binary search needs
 * ascending anchors, so the blocks have to arrive in row order.
 */
#include "Panes/FluidScrollMap.h"

#include <algorithm>
#include <limits>

namespace tavlon {

namespace {

double totalHeight(const RowGeometry& geometry)
{
    return geometry.top(std::numeric_limits<std::int64_t>::max());
}

} // namespace

FluidScrollMap::FluidScrollMap(std::span<const ChangeBlock> blocks, const RowGeometry& left, const RowGeometry& right)
{
    leftAnchors.reserve(2 + 2 * blocks.size());
    rightAnchors.reserve(2 + 2 * blocks.size());
    leftAnchors.push_back(0);
    rightAnchors.push_back(0);
    for (const ChangeBlock& block : blocks) {
        leftAnchors.push_back(left.top(block.leftRows.lowerBound));
        rightAnchors.push_back(right.top(block.rightRows.lowerBound));
        leftAnchors.push_back(left.top(block.leftRows.upperBound));
        rightAnchors.push_back(right.top(block.rightRows.upperBound));
    }
    leftAnchors.push_back(totalHeight(left));
    rightAnchors.push_back(totalHeight(right));
}

double FluidScrollMap::map(double y, std::span<const double> source, std::span<const double> target)
{
    const std::size_t count = source.size();
    if (count <= 1 || target.size() != count)
        return target.empty() ? 0 : target.front();
    if (y <= source.front())
        return target.front();
    if (y >= source.back())
        return target.back();
    // The last anchor at or above y (anchors ascend).
    const auto after = std::upper_bound(source.begin(), source.end() - 1, y);
    // With source 0, 100, 100, 300 and target 0, 100, 140, 340, y = 200 picks b = 2 and gives 240.
    // y = 100 picks b = 2 as well and gives 140, the far edge of the block that is empty in the
    // source.
    const std::size_t b = std::min<std::size_t>(std::size_t(after - source.begin()) - 1, count - 2);
    // Keeps the divisor below positive even if the anchors do not ascend.
    if (source[b] >= source[b + 1])
        return target[b + 1];
    return target[b] + (target[b + 1] - target[b]) * (y - source[b]) / (source[b + 1] - source[b]);
}

} // namespace tavlon
