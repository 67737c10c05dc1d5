#pragma once

#include <cstdint>
#include <optional>

namespace tavlon {

class DiffTextView;
class MergeSplitView;

// Brings things into view in the merge editor: a decision a third of the way down the result pane
// (its side rows level with it where the result alone would leave them off screen), a row of one
// pane, a place on the change map; and the first reveal of a merge, held until the result pane has
// a usable height. It reads and scrolls the panes of the view it serves, which owns it.
class MergeRevealer {
public:
    explicit MergeRevealer(MergeSplitView& view);

    // Scrolls a decision a third of the way down the result pane and makes it current; a decision
    // that fills the pane's view stays where it is.
    void reveal(std::int64_t decisionID);
    // Puts a side whose rows of the decision are out of view level with the result's rows (a third
    // down the pane at most); with `besideResult`, only while the result shows its own rows. A side
    // whose rows of the decision fill its view stays.
    void revealSides(std::int64_t decisionID, bool besideResult);
    // The same once the result pane has a usable height (at once after the first time).
    void requestReveal(std::int64_t decisionID);
    // Schedules a requested first reveal if the result pane now has a usable height.
    void scheduleInitialReveal();
    bool hasCompletedInitialReveal() const { return hasCompletedInitialReveal_; }
    // A row of the unfolded document of one pane (0 local, 1 result, 2 remote) scrolled a third down.
    void revealRow(std::int64_t row, int pane);
    // The result scrolled so that a fraction of its document stands in the middle of the pane.
    void scrollResult(double fraction);

private:
    void performInitialReveal();
    // Whether rows from `top` to `bottom` (document offsets) cover the whole view.
    static bool fillsView(const DiffTextView& text, double top, double bottom);

    MergeSplitView& view_;
    std::optional<std::int64_t> pendingInitialRevealID_;
    bool initialRevealScheduled_ = false;
    bool hasCompletedInitialReveal_ = false;
};

} // namespace tavlon
