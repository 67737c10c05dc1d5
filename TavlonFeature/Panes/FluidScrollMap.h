#pragma once

#include "RowModel/ChangeBlock.h"
#include "RowModel/RowGeometry.h"

#include <span>
#include <vector>

namespace tavlon {

// Pairs the vertical positions of the change blocks' edges in the two panes of the fluid layout
// (where neither pane is padded to the other's rows), so an offset of one pane maps to the
// matching offset of the other by linear interpolation between the pairs. Anchor k of one side
// corresponds to anchor k of the other: 0, then the top and bottom of every block, then the
// pane's total height.
struct FluidScrollMap {
    std::vector<double> leftAnchors;
    std::vector<double> rightAnchors;

    FluidScrollMap() = default;
    FluidScrollMap(std::span<const ChangeBlock> blocks, const RowGeometry& left, const RowGeometry& right);

    // Maps y from the source anchors to the target anchors. Offsets outside the source clamp to
    // the target's ends; a block empty on the source side maps onto one point; anchor lists of
    // different lengths answer the target's first anchor.
    static double map(double y, std::span<const double> source, std::span<const double> target);
    double leftToRight(double y) const { return map(y, leftAnchors, rightAnchors); }
    double rightToLeft(double y) const { return map(y, rightAnchors, leftAnchors); }

    friend bool operator==(const FluidScrollMap&, const FluidScrollMap&) = default;
};

} // namespace tavlon
