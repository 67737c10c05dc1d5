/*
 * Builds the fold plans for the layouts given and puts the same question or edit to all five. From
 * each layout the constructor needs just the row count and the row ranges of its changes. The four
 * two-pane plans go through planOf, while the unified plan reads the single range of its own block
 * type. A null layout leaves its plans as default-constructed.
 */
#include "RowModel/CollapsePlans.h"

#include <algorithm>

namespace tavlon {

namespace {

// Takes one side's rows out of each block, in block order. `side` is a pointer to member,
// &ChangeBlock::leftRows or &ChangeBlock::rightRows, so both panes share this code.
CollapsePlan planOf(std::int64_t rowCount, const std::vector<ChangeBlock>& blocks, RowRange ChangeBlock::*side,
    std::int64_t context, std::int64_t minimumRun)
{
    std::vector<RowRange> ranges;
    ranges.reserve(blocks.size());
    for (const ChangeBlock& block : blocks)
        ranges.push_back(block.*side);
    return CollapsePlan(rowCount, ranges, context, minimumRun);
}

} // namespace

CollapsePlans::CollapsePlans(const AlignmentMap* alignment, const FluidMap::Outline* fluid,
    const UnifiedMap::Outline* unifiedOutline, std::int64_t context, std::int64_t minimumRun)
{
    if (alignment) {
        blocksLeft = planOf(static_cast<std::int64_t>(alignment->leftRows.size()), alignment->blocks,
            &ChangeBlock::leftRows, context, minimumRun);
        blocksRight = planOf(static_cast<std::int64_t>(alignment->rightRows.size()), alignment->blocks,
            &ChangeBlock::rightRows, context, minimumRun);
    }
    if (fluid) {
        fluidLeft = planOf(fluid->leftRowCount, fluid->blocks, &ChangeBlock::leftRows, context, minimumRun);
        fluidRight = planOf(fluid->rightRowCount, fluid->blocks, &ChangeBlock::rightRows, context, minimumRun);
    }
    if (unifiedOutline) {
        std::vector<RowRange> ranges;
        ranges.reserve(unifiedOutline->blocks.size());
        for (const UnifiedBlock& block : unifiedOutline->blocks)
            ranges.push_back(block.rows);
        unified = CollapsePlan(unifiedOutline->rowCount, ranges, context, minimumRun);
    }
}

std::int64_t CollapsePlans::maxHiddenRowCount() const
{
    // The largest count, not the sum: plans hiding 10, 12, 0, 0 and 20 rows give 20.
    return std::max({ blocksLeft.hiddenRowCount(), blocksRight.hiddenRowCount(), fluidLeft.hiddenRowCount(),
        fluidRight.hiddenRowCount(), unified.hiddenRowCount() });
}

std::unordered_set<std::int64_t> CollapsePlans::runIDs() const
{
    std::unordered_set<std::int64_t> ids;
    // Panes share ids, and the set merges them: a plan with ids 1 and 2 and another with 1, 2 and
    // 3 give three ids, not five.
    for (const CollapsePlan* plan : { &blocksLeft, &blocksRight, &fluidLeft, &fluidRight, &unified })
        for (const CollapseRun& run : plan->runs())
            ids.insert(run.id);
    return ids;
}

CollapsePlans CollapsePlans::removingRuns(const std::unordered_set<std::int64_t>& ids) const
{
    if (ids.empty())
        return *this;
    CollapsePlans result;
    result.blocksLeft = blocksLeft.removingRuns(ids);
    result.blocksRight = blocksRight.removingRuns(ids);
    result.fluidLeft = fluidLeft.removingRuns(ids);
    result.fluidRight = fluidRight.removingRuns(ids);
    result.unified = unified.removingRuns(ids);
    return result;
}

std::vector<CollapseRun> CollapsePlans::runs(
    std::span<const CollapseRun> runs, const std::unordered_set<std::int64_t>& ids)
{
    std::vector<CollapseRun> result;
    if (ids.empty())
        return result;
    // copy_if keeps the order of `runs`; the order of the unordered id set plays no part.
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(result),
        [&](const CollapseRun& run) { return ids.contains(run.id); });
    return result;
}

} // namespace tavlon
