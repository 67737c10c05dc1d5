/*
 * Divides the merge editor's width among panes, ribbons and change map, with pane widths held at
 * zero or above when the view is too narrow.
 */
#include "Merge/MergeSplitFrames.h"

#include "Merge/MergeRibbonView.h"
#include "Panes/ChangeMapView.h"

#include <algorithm>
#include <cmath>

namespace tavlon {

MergeSplitFrames MergeSplitFrames::of(double width, double height, bool unified)
{
    MergeSplitFrames frames;
    const double map = ChangeMapView::mapWidth;
    frames.changeMap = QRectF(std::max(0.0, width - map), 0, map, height);
    if (unified) {
        frames.result = QRectF(0, 0, std::max(0.0, width - map), height);
        return frames;
    }
    const double ribbon = MergeRibbonView::ribbonWidth;
    // With 1000 pixels left for the panes, p is 333, and the remote pane below gets the remaining
    // 334.
    const double p = std::max(0.0, std::floor((width - map - 2 * ribbon) / 3));
    frames.local = QRectF(0, 0, p, height);
    frames.leftRibbon = QRectF(p, 0, ribbon, height);
    frames.result = QRectF(p + ribbon, 0, p, height);
    frames.rightRibbon = QRectF(2 * p + ribbon, 0, ribbon, height);
    frames.remote = QRectF(2 * p + 2 * ribbon, 0, std::max(0.0, width - map - (2 * p + 2 * ribbon)), height);
    return frames;
}

} // namespace tavlon
