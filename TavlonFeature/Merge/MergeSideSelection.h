#pragma once

#include "MergeDocument.h"

#include <cstdint>
#include <vector>

class QMenu;

namespace tavlon {

class MergeSideActionBar;
class MergeSplitView;

// What the user does with the merge editor's side panes: a click on a closed fold opens it, a click
// in a decision's rows selects that decision, and lines selected inside the current decision go to
// the result: Use or Add from the action bar floated over the pane at the top of the decision (shown
// while such lines are selected) or from the side's context menu, which also copies. Gestures
// leave through the view's callbacks; the view it serves owns it and the action bars are the
// view's children.
class MergeSideSelection {
public:
    explicit MergeSideSelection(MergeSplitView& view);

    // Creates the action bars and hooks the side panes' context menus and selections.
    void install();
    MergeSideActionBar* leftActionBar() const { return leftActionBar_; }
    MergeSideActionBar* rightActionBar() const { return rightActionBar_; }

    void rowClicked(std::int64_t row, bool remote);
    // The lines selected in one side pane inside the current decision, fillers left out.
    std::vector<ComposedLine> selectedLines(bool remote) const;
    // The context menu of a side pane: none without a current decision (the text menu shows).
    QMenu* menu(bool remote);
    // Shows each bar at its pane's current decision while lines of it are selected there.
    void updateActionBars();
    void hideActionBars();

private:
    void compose(bool remote, bool append);
    void positionActionBar(MergeSideActionBar& bar, bool remote);

    MergeSplitView& view_;
    MergeSideActionBar* leftActionBar_ = nullptr;
    MergeSideActionBar* rightActionBar_ = nullptr;
};

} // namespace tavlon
