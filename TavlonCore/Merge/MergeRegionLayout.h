#pragma once

#include "Merge/MergeDecisionRole.h"
#include "Merge/MergeRegionKind.h"
#include "Merge/MergeSegmentModel.h"
#include "RowModel/RowRange.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavlon {

// One segment of a merge as the views draw it: the result rows it covers, its role, and whether it
// still connects to the local and to the remote side.
struct MergeRegionLayout {
    RowRange rows; // never reversed: a segment without result lines has an empty range
    MergeRegionKind kind;
    MergeDecisionRole role = MergeDecisionRole::unchanged;
    bool resolved = true; // false only for an unresolved conflict not edited by hand
    std::optional<std::int64_t> decisionID;
    std::optional<std::int64_t> conflictID;
    bool contributesLocal = false;
    bool contributesRemote = false;

    // The layout of one segment covering `rows`.
    static MergeRegionLayout of(const MergeSegmentModel& segment, RowRange rows);
    // One layout per segment: rows from each segment's first row to the next one's (the row count
    // for the last).
    static std::vector<MergeRegionLayout> layouts(const std::vector<MergeSegmentModel>& segments,
        const std::vector<std::int64_t>& segmentRowStart, std::int64_t rowCount);

    friend bool operator==(const MergeRegionLayout&, const MergeRegionLayout&) = default;
};

} // namespace tavlon
