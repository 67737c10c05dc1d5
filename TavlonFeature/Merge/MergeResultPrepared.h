#pragma once

#include "Merge/MergeRegionLayout.h"
#include "Merge/MergeResultRenderer.h"
#include "Merge/MergeSegmentModel.h"
#include "RowModel/PaneDocument.h"

#include <cstdint>
#include <vector>

namespace tavlon {

// What the result controller makes of a rendered result before showing it, made beside the
// rendering (off the main thread): the row table, the segments' side offsets, each segment's first
// row and the segments' layouts.
struct MergeResultPrepared {
    PaneDocument document;
    std::vector<MergeSideOffsets> sideOffsets;
    std::vector<std::int64_t> segmentRowStarts;
    std::vector<MergeRegionLayout> layouts;
};

MergeResultPrepared prepareMergeResult(const std::vector<MergeSegmentModel>& segments, const MergeResultBuild& rendered);

} // namespace tavlon
