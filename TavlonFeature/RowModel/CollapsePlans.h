#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/FluidMap.h"
#include "RowModel/UnifiedMap.h"

namespace tavlon {

// One collapse plan per pane of each view mode: the two side-by-side panes, the two fluid panes
// and the unified column. Runs are numbered per plan in row order, so one id names the k-th
// foldable stretch of every pane, and one set of flipped ids serves all five.
struct CollapsePlans {
    CollapsePlan blocksLeft;
    CollapsePlan blocksRight;
    CollapsePlan fluidLeft;
    CollapsePlan fluidRight;
    CollapsePlan unified;

    // Five empty plans.
    CollapsePlans() = default;
    // The plans of the layouts given (a missing one gets empty plans), keeping `context` rows next
    // to each change and folding runs of at least `minimumRun` rows. The side-by-side map and the
    // other layouts' outlines are enough: neither a document nor the rows of the fluid and
    // unified maps need to be built for the plans.
    CollapsePlans(const AlignmentMap* alignment, const FluidMap::Outline* fluid, const UnifiedMap::Outline* unified,
        std::int64_t context, std::int64_t minimumRun);

    // The most rows any of the five plans hides.
    std::int64_t maxHiddenRowCount() const;
    // The ids of all runs of all five plans.
    std::unordered_set<std::int64_t> runIDs() const;
    // Every plan without the runs whose id is in `ids`.
    CollapsePlans removingRuns(const std::unordered_set<std::int64_t>& ids) const;
    // The runs of `runs` whose id is in `ids`, in order.
    static std::vector<CollapseRun> runs(
        std::span<const CollapseRun> runs, const std::unordered_set<std::int64_t>& ids);

    friend bool operator==(const CollapsePlans&, const CollapsePlans&) = default;
};

} // namespace tavlon
