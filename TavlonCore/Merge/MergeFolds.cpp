/*
 * Works out which long unchanged stretches of a merge can be folded, and on which rows. The
 * constructor walks the segments once, records the foldable ones as candidates and turns them into
 * runs of rows for the block layout and for each fluid side. foldRanges later applies the same
 * context and threshold to the rows of given layouts, which must therefore be indexed like the
 * segments.
 */
#include "Merge/MergeFolds.h"

#include <algorithm>

namespace tavlon {

const MergeFolds& MergeFolds::empty()
{
    static const MergeFolds folds;
    return folds;
}

bool MergeFolds::folds(std::int64_t hidden) const
{
    // The larger of the two limits decides, so a small minimumHidden cannot go below the plan's
    // own smallest run.
    return hidden >= std::max<std::int64_t>(minimumHidden, CollapsePlan::smallestRun);
}

MergeFolds::MergeFolds(const std::vector<MergeSegmentModel>& segments, const MergeSideModel& blocksModel,
    const MergeSideModel& fluidModel, std::int64_t context, std::int64_t minimumHidden)
    : context(context)
    , minimumHidden(minimumHidden)
{
    std::vector<CollapseRun> blockRuns;
    std::vector<CollapseRun> localRuns;
    std::vector<CollapseRun> remoteRuns;
    // The next line on each side. A decision sets both from its own ranges, while an unchanged
    // segment moves both by its base line count.
    std::int64_t local = 0;
    std::int64_t remote = 0;
    const auto last = static_cast<std::int64_t>(segments.size()) - 1;
    for (std::int64_t i = 0; i <= last; ++i) {
        const MergeSegmentModel& segment = segments[static_cast<std::size_t>(i)];
        if (segment.kind.kind != MergeRegionKind::Case::unchanged) {
            local = segment.localRange.upperBound;
            remote = segment.remoteRange.upperBound;
            continue;
        }
        const std::int64_t n = segment.baseRange.count();
        const bool isHead = i == 0;
        const bool isTail = i == last;
        // Context stays visible only next to a neighbouring segment. With a context of 3, a
        // 20-line segment hides 14 lines in the middle of the merge, 17 at its start or end, and
        // all 20 when it is the only one.
        const std::int64_t head = isHead ? 0 : context;
        const std::int64_t tail = isTail ? 0 : context;
        const std::int64_t hidden = n - head - tail;
        if (folds(hidden)) {
            candidates.push_back({ i, isHead, isTail });
            const std::int64_t firstLocal = local + head;
            const std::int64_t firstRemote = remote + head;
            // Fluid rows: the nearest mapped line at or below the first hidden one.
            const std::int64_t localRow = fluidModel.rowForLocalLine(firstLocal);
            const std::int64_t remoteRow = fluidModel.rowForRemoteLine(firstRemote);
            localRuns.push_back({ { localRow, localRow + hidden }, i });
            remoteRuns.push_back({ { remoteRow, remoteRow + hidden }, i });
            // A block run needs both sides on the same rows, without fillers between them.
            const auto a = blocksModel.localLineToRow.row(firstLocal);
            const auto b = blocksModel.remoteLineToRow.row(firstRemote);
            const auto y = blocksModel.localLineToRow.row(firstLocal + hidden - 1);
            const auto z = blocksModel.remoteLineToRow.row(firstRemote + hidden - 1);
            // Comparing the two ends is enough to find fillers: 14 hidden lines from row 10 must
            // end on row 23 on both sides, and a later row means something sits between them. The
            // last test keeps block runs in order and free of overlap.
            if (a && b && y && z && *a == *b && *y == *z && *y - *a + 1 == hidden
                && (blockRuns.empty() || *a >= blockRuns.back().rows.upperBound))
                blockRuns.push_back({ { *a, *y + 1 }, i });
        }
        local += n;
        remote += n;
    }
    blocks = CollapsePlan(std::move(blockRuns));
    fluidLocal = CollapsePlan(std::move(localRuns));
    fluidRemote = CollapsePlan(std::move(remoteRuns));
}

std::vector<MergeFolds::Range> MergeFolds::foldRanges(const std::vector<MergeRegionLayout>& layouts) const
{
    std::vector<Range> ranges;
    for (const Candidate& candidate : candidates) {
        // A candidate without a layout at its index is skipped.
        if (candidate.segment < 0 || candidate.segment >= static_cast<std::int64_t>(layouts.size()))
            continue;
        const RowRange rows = layouts[static_cast<std::size_t>(candidate.segment)].rows;
        const std::int64_t start = rows.lowerBound + (candidate.isHead ? 0 : context);
        const std::int64_t end = rows.upperBound - (candidate.isTail ? 0 : context);
        // Tested again because a layout's row count can differ from the base line count that made
        // the segment a candidate.
        if (folds(end - start))
            ranges.push_back({ start, end, candidate.segment });
    }
    return ranges;
}

std::unordered_set<std::int64_t> MergeFolds::candidateSegmentSet() const
{
    std::unordered_set<std::int64_t> set;
    for (const Candidate& candidate : candidates)
        set.insert(candidate.segment);
    return set;
}

} // namespace tavlon
