/*
 * Derives what the views draw for a merge from the segment models and the first row of each
 * segment. `layouts` cuts the result rows into one range per segment, and `of` adds role, resolved
 * state and side connections from the segment alone.
 */
#include "Merge/MergeRegionLayout.h"

#include <algorithm>

namespace tavlon {

MergeRegionLayout MergeRegionLayout::of(const MergeSegmentModel& segment, RowRange rows)
{
    MergeRegionLayout layout;
    // A reversed range becomes empty at its lower bound: { 5, 3 } is stored as { 5, 5 }.
    layout.rows = { rows.lowerBound, std::max(rows.lowerBound, rows.upperBound) };
    layout.kind = segment.kind;
    layout.decisionID = segment.kind.decisionID();
    layout.conflictID = segment.kind.conflictID();
    switch (segment.kind.kind) {
    case MergeRegionKind::Case::unchanged:
        // Returning here leaves both contributes flags false and `resolved` true.
        layout.role = MergeDecisionRole::unchanged;
        return layout;
    case MergeRegionKind::Case::autoMerged:
        layout.role = segment.isAddition ? MergeDecisionRole::addition : MergeDecisionRole::change;
        break;
    case MergeRegionKind::Case::conflict:
        layout.resolved = segment.isResolved();
        layout.role = layout.resolved ? MergeDecisionRole::conflictResolved : MergeDecisionRole::conflictUnresolved;
        break;
    }
    layout.contributesLocal = !segment.localRange.isEmpty();
    layout.contributesRemote = !segment.remoteRange.isEmpty();
    return layout;
}

std::vector<MergeRegionLayout> MergeRegionLayout::layouts(const std::vector<MergeSegmentModel>& segments,
    const std::vector<std::int64_t>& segmentRowStart, std::int64_t rowCount)
{
    std::vector<MergeRegionLayout> result;
    result.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Missing starts fall back to the row count. With starts { 0, 3 }, 5 rows and three
        // segments the ranges are [0, 3), [3, 5) and the empty [5, 5).
        const std::int64_t start = i < segmentRowStart.size() ? segmentRowStart[i] : rowCount;
        const std::int64_t end = i + 1 < segmentRowStart.size() ? segmentRowStart[i + 1] : rowCount;
        result.push_back(of(segments[i], { start, end }));
    }
    return result;
}

} // namespace tavlon
