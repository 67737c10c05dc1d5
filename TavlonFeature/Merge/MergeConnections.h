#pragma once

#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Panes/ChangeMapView.h"
#include "RowModel/RowGeometry.h"
#include "Settings/DiffViewMode.h"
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

    // The ribbons, the anchors and the change map anew from the current layouts (nothing when
    // nothing they are made from changed since the last refresh).
    void refresh();
    // The next refresh makes everything anew whatever it finds.
    void forget();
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

    // What the connections and the change map were last made from: equal inputs make equal
    // connections, anchors and marks, so a refresh asked again (an edit lays the result out, then
    // the layout's owner and the leveller ask in turn) does nothing.
    struct Inputs {
        const MergeResultController* controller = nullptr;
        std::uint64_t layouts = 0;
        DiffViewMode mode = DiffViewMode::blocks;
        int sideLoad = -1;
        RowGeometry::Identity local;
        RowGeometry::Identity remote;
        RowGeometry::Identity result;
        int viewHeight = -1;
        const PaneDocument* localDocument = nullptr;
        const PaneDocument* remoteDocument = nullptr;
        std::vector<MergeResultPaneView::ClosedFold> closedFolds;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    Inputs currentInputs() const;
    // The marks' colours, one a role.
    struct MarkColors {
        QColor added;
        QColor changed;
        QColor conflict;
        QColor done;
        friend bool operator==(const MarkColors&, const MarkColors&) = default;
    };
    static MarkColors markColors();
    // The marks' inputs alone: the layouts, the result's rows and the colours.
    struct MarkInputs {
        const MergeResultController* controller = nullptr;
        std::uint64_t layouts = 0;
        RowGeometry::Identity result;
        MarkColors colors;
        friend bool operator==(const MarkInputs&, const MarkInputs&) = default;
    };
    void writeMarks(const std::vector<MergeResultController::DecisionLayout>& decisions, const MarkColors& colors,
        bool keepColors, std::vector<ChangeMapView::Mark>& marks);

    MergeSplitView& view_;
    std::optional<Inputs> madeFrom_;
    std::optional<MarkInputs> marksMadeFrom_;
    // Each mark's role, beside the change map's marks.
    std::vector<MergeDecisionRole> markRoles_;
    std::vector<SideRows> sideRows_;
    // The side load and arrangement the kept side rows are of.
    int sideRowsLoad_ = -1;
    bool sideRowsFluid_ = false;
    // The side panes' view height the tall blocks were picked for.
    int tallBlocksViewHeight_ = -1;
};

} // namespace tavlon
