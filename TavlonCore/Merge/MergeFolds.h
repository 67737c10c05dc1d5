#pragma once

#include "Merge/MergeRegionLayout.h"
#include "Merge/MergeSegmentModel.h"
#include "Merge/MergeSideModel.h"
#include "RowModel/CollapsePlan.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace tavlon {

// The fold model of one merge: which unchanged segments fold, how many lines of context stay next
// to each decision, and the collapse plans that fold the same stretches in the side panes. A fold is
// named everywhere by the index of its unchanged segment. The value never changes once built; which
// folds are open is its owners' business.
struct MergeFolds {
    struct Candidate {
        std::int64_t segment = 0;
        bool isHead = false;
        bool isTail = false;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };
    // Result rows a candidate hides: [start, end) of the segment's rows.
    struct Range {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t segment = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    std::vector<Candidate> candidates;
    std::int64_t context = 3;
    // Values below 4 act as 4.
    std::int64_t minimumHidden = 10;
    CollapsePlan blocks;
    CollapsePlan fluidLocal;
    CollapsePlan fluidRemote;

    // The model without candidates (context 3, minimum 10).
    static const MergeFolds& empty();

    // Builds candidates and plans from a merge's segments and its two side models.
    MergeFolds() = default;
    MergeFolds(const std::vector<MergeSegmentModel>& segments, const MergeSideModel& blocksModel,
        const MergeSideModel& fluidModel, std::int64_t context, std::int64_t minimumHidden);

    // Whether a stretch hiding `hidden` rows folds.
    bool folds(std::int64_t hidden) const;
    // Result rows to hide, in candidate order, from the region layouts (one per segment, indexed
    // by segment); candidates beyond the layouts are skipped.
    std::vector<Range> foldRanges(const std::vector<MergeRegionLayout>& layouts) const;
    std::unordered_set<std::int64_t> candidateSegmentSet() const;

    friend bool operator==(const MergeFolds&, const MergeFolds&) = default;
};

} // namespace tavlon
