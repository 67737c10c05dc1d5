#pragma once

#include "Merge/MergeResultController.h"
#include "RowModel/RowRange.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavlon {

class MergeSplitView;

// What joins the merge editor's panes, built from the result controller's decisions: the two
// ribbons' connections between each decision's side rows and its result rows, the scroll anchors
// (one shared side grid in blocks, each side its own in fluid; closed folds meet their bands; in
// blocks the decisions taller than the side panes' view, which each side follows through its own
// lines), and the change map's marks and current mark. Controls nothing: it reads the panes of the
// view it serves, which owns it, and hands the ribbons, the scroll synchronisation and the change
// map what they draw and follow.
class MergeConnections {
public:
    explicit MergeConnections(MergeSplitView& view);

    // The ribbons, the anchors and the change map anew from the current layouts.
    void refresh();
    // Whether the side panes' view height changed since the anchors were made (which blocks are
    // taller than it may have changed).
    bool viewHeightChanged() const;
    // The change map alone: its marks, the result's rows and the current decision's mark.
    void updateChangeMap();
    // A decision's place among the change map's marks (which count decisions only).
    std::optional<std::int64_t> changeMapIndex(std::int64_t decisionID) const;

private:
    // A decision's side rows, kept while the sides stay loaded as they are: a resolution or a key
    // moves only the result's rows, and finding thousands of decisions' side rows again costs
    // milliseconds.
    struct SideRows {
        std::int64_t id = 0;
        RowRange local;
        RowRange remote;
    };
    const SideRows& sideRowsOf(std::size_t index, const MergeResultController::DecisionLayout& decision);

    MergeSplitView& view_;
    std::vector<SideRows> sideRows_;
    // The side load and arrangement the kept side rows are of.
    int sideRowsLoad_ = -1;
    bool sideRowsFluid_ = false;
    // The side panes' view height the tall blocks were picked for.
    int tallBlocksViewHeight_ = -1;
};

} // namespace tavlon
