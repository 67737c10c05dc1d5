#pragma once

#include "Panes/ChangeMapView.h"

#include <optional>
#include <span>

namespace tavlon {

// The fraction of the document at the middle of the spot a change map of `viewHeight` draws at
// `y` (within a few points), so that a click there brings that change into view however tall its
// row is: a point of the map stands for hundreds of lines of a minified file's one wrapped line.
// None when no spot is drawn there.
std::optional<double> changeMapSpotFraction(
    std::span<const ChangeMapView::Spot> spots, const RowGeometry& geometry, double y, double viewHeight);

} // namespace tavlon
