#pragma once

#include "Merge/MergeRegionLayout.h"
#include "Merge/MergeResultRenderer.h"
#include "Merge/MergeSegmentModel.h"
#include "RowModel/PaneDocument.h"

#include <cstdint>
#include <vector>

namespace tavlon {

// One decision as the connections and the change map draw it: its result rows, its side lines, and
// its role.
struct MergeDecisionLayout {
    std::int64_t id = 0;
    RowRange resultRows;
    LineRange localRange;
    LineRange remoteRange;
    MergeDecisionRole role = MergeDecisionRole::change;
    bool resolved = true;
    bool isConflict = false;
    bool contributesLocal = false;
    bool contributesRemote = false;
    friend bool operator==(const MergeDecisionLayout&, const MergeDecisionLayout&) = default;
};

// The decisions' layouts out of the segments' layouts, in order.
std::vector<MergeDecisionLayout> decisionLayoutsOf(
    const std::vector<MergeSegmentModel>& segments, const std::vector<MergeRegionLayout>& regions);
// One decision's layout out of its segment and the segment's layout.
MergeDecisionLayout decisionLayoutOf(const MergeSegmentModel& segment, const MergeRegionLayout& region);

// What the result controller makes of a rendered result before showing it, made beside the
// rendering (off the main thread): the row table, the segments' side offsets, each segment's first
// row, and the segments' and the decisions' layouts.
struct MergeResultPrepared {
    PaneDocument document;
    std::vector<MergeSideOffsets> sideOffsets;
    std::vector<std::int64_t> segmentRowStarts;
    std::vector<MergeRegionLayout> layouts;
    std::vector<MergeDecisionLayout> decisionLayouts;
};

MergeResultPrepared prepareMergeResult(const std::vector<MergeSegmentModel>& segments, const MergeResultBuild& rendered);

} // namespace tavlon
