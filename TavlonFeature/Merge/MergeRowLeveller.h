#pragma once

#include <cstdint>
#include <vector>

namespace tavlon {

class MergeSideDocuments;
class MergeSplitView;

// Keeps wrapped rows level across the merge editor's panes: both sides share one grid of row
// heights in the block arrangement (each keeps its own in the fluid one), and in blocks the result
// and the side rows beside it take the taller of the two, so a line and its counterpart start on
// one height in all three panes. It keeps the side panes' own fragment counts (as last loaded or
// measured) and the heights last applied; the panes, the result controller and the arrangement it
// reads from the view it serves, which owns it.
class MergeRowLeveller {
public:
    MergeRowLeveller(MergeSplitView& view, const MergeSideDocuments& documents);

    // Takes the side panes' fragment counts as they stand (after a load, a font or a tab change).
    void takeSideCounts();
    // Levels the rows with wrapping on; `remeasure` measures the sides again first (a new width).
    void align(bool remeasure);
    // Levels the three panes with their background counts once none is still measuring.
    void levelWhenAllMeasured();
    // Levels the result and the sides; `reapplySides` pads the sides even when their heights stand.
    // True when the sides were padded again (their rows may have moved under their views).
    bool level(bool reapplySides);
    // For each result row, the shown row of the block arrangement's side grid beside it (-1 for
    // none): unchanged lines beside their own lines, a decision's rows beside its block's rows from
    // the top; rows in closed folds stand beside nothing.
    std::vector<std::int64_t> blockRowsBesideResult() const;

    int remeasureCount() const { return remeasureCount_; }

private:
    MergeSplitView& view_;
    const MergeSideDocuments& documents_;
    std::vector<std::int64_t> localCounts_;
    std::vector<std::int64_t> remoteCounts_;
    // The side panes' row heights in lines as last applied (both panes, one grid in blocks).
    std::vector<std::int64_t> sideTargets_;
    int remeasureCount_ = 0;
};

} // namespace tavlon
