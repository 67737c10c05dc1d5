#pragma once

#include <QtCore/QRectF>

namespace tavlon {

// Where the merge editor's parts stand in a view W × H: three panes of one width (whole pixels)
// with a ribbon between each two and the change map at the right edge, the remote pane taking what
// the rounding leaves; in the unified arrangement the result pane alone beside the change map.
struct MergeSplitFrames {
    QRectF local;
    QRectF leftRibbon;
    QRectF result;
    QRectF rightRibbon;
    QRectF remote;
    QRectF changeMap;

    static MergeSplitFrames of(double width, double height, bool unified);
};

} // namespace tavlon
