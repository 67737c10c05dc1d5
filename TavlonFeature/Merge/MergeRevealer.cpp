/*
 * Turns a decision, a row or a fraction of the document into a scroll offset, normally the target
 * row's top less a third of the viewport so that some context stays above it. A decision moves the
 * result pane first and the side panes second, since the sides are placed from the result's offset
 * as it then stands. Until the first reveal has run, a request is held as a pending id and carried
 * out from a zero-delay timer; later requests scroll at once.
 */
#include "Merge/MergeRevealer.h"

#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeScrollSync.h"
#include "Merge/MergeSplitView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Panes/ScrollSyncCoordinator.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>

namespace tavlon {

MergeRevealer::MergeRevealer(MergeSplitView& view)
    : view_(view)
{
}

bool MergeRevealer::fillsView(const DiffTextView& text, double top, double bottom)
{
    // Touching edges count as filled: at offset 500 in a view 400 high, 480 to 900 fills it and
    // 480 to 880 does not.
    const double offset = text.verticalOffset();
    return top <= offset && bottom >= offset + text.viewport()->height();
}

void MergeRevealer::reveal(std::int64_t decisionID)
{
    const MergeResultController* controller = view_.controller();
    if (!controller)
        return;
    const auto rows = controller->rows(decisionID);
    if (!rows)
        return;
    MergeResultPaneView* resultPane = view_.resultPane();
    DiffTextView* result = resultPane->textView();
    const double y = resultPane->rowGeometry().top(rows->lowerBound) + result->textInsetHeight();
    // A decision that fills the view (a click into a conflict taller than the pane, a minified
    // file's one line) is shown already: scrolling to its start would take the view away from
    // the place the user is at.
    if (!fillsView(*result, y, resultPane->rowGeometry().top(rows->upperBound) + result->textInsetHeight()))
        ScrollSyncCoordinator::layOutAndScroll(*result, std::max(0.0, y - result->viewport()->height() / 3.0));
    // Must follow the scroll above, because it reads the result's new offset. Passing false places
    // the sides even if the decision's first row is off screen in the result.
    revealSides(decisionID, false);
    view_.setCurrentDecision(decisionID);
    view_.leftRibbon()->update();
    view_.rightRibbon()->update();
}

void MergeRevealer::revealSides(std::int64_t decisionID, bool besideResult)
{
    const MergeResultController* controller = view_.controller();
    if (view_.displayMode() == DiffViewMode::unified || !controller)
        return;
    const auto index = controller->segmentIndex(decisionID);
    const auto rows = controller->rows(decisionID);
    if (!index || !rows)
        return;
    // Where the result cannot scroll as far as the decision needs (near its end, or with the
    // unchanged lines folded) a side that only follows the result's offset stops short of the
    // decision's rows, which then stand off screen beside it.
    const MergeSegmentModel& segment = controller->segments()[*index];
    MergeResultPaneView* resultPane = view_.resultPane();
    DiffTextView* result = resultPane->textView();
    // Distance of the decision's first row below the top of the result's view; negative once it
    // has scrolled past the top.
    const double resultAt
        = resultPane->rowGeometry().top(rows->lowerBound) + result->textInsetHeight() - result->verticalOffset();
    // Tests the first row alone, so a decision whose start is above the view moves no side, even
    // if its later rows still show.
    if (besideResult && (resultAt < 0 || resultAt >= result->viewport()->height()))
        return;
    for (const bool remote : { false, true }) {
        DiffPaneView* side = remote ? view_.remotePane() : view_.localPane();
        DiffTextView* text = side->textView();
        const RowRange sideRange = view_.sideRows(remote ? segment.remoteRange : segment.localRange, !remote);
        const double top = side->rowGeometry().top(sideRange.lowerBound) + text->textInsetHeight();
        const double shown = top - text->verticalOffset();
        // The side stays put when its first line is wholly visible, wherever the decision ends.
        if (shown >= 0 && shown + text->lineHeight() <= text->viewport()->height())
            continue;
        if (fillsView(*text, top, side->rowGeometry().top(sideRange.upperBound) + text->textInsetHeight()))
            continue;
        // In a view 600 high, a resultAt of 350 is held to 200 and one of -40 to 0, so a side row
        // at 1000 gives an offset of 800 or 1000.
        view_.scrollSync()->placeSide(remote, top - std::clamp(resultAt, 0.0, text->viewport()->height() / 3.0));
    }
}

void MergeRevealer::requestReveal(std::int64_t decisionID)
{
    if (hasCompletedInitialReveal_) {
        reveal(decisionID);
        return;
    }
    // A newer request replaces one still waiting; the timer reads the id when it fires, so the
    // last one wins.
    pendingInitialRevealID_ = decisionID;
    view_.setCurrentDecision(decisionID);
    scheduleInitialReveal();
}

void MergeRevealer::scheduleInitialReveal()
{
    // The flag keeps a single timer under way. With a view at most one pixel high nothing is
    // scheduled, and the id waits for another call.
    if (!pendingInitialRevealID_ || initialRevealScheduled_ || view_.resultPane()->textView()->viewport()->height() <= 1)
        return;
    initialRevealScheduled_ = true;
    // The view owns this revealer: while it lives, so does the revealer.
    QPointer<MergeSplitView> self(&view_);
    QTimer::singleShot(0, &view_, [self, this] {
        if (self)
            performInitialReveal();
    });
}

void MergeRevealer::performInitialReveal()
{
    // Cleared before the checks, so that if the pane has lost its height the kept id can be
    // scheduled again.
    initialRevealScheduled_ = false;
    if (!pendingInitialRevealID_ || view_.resultPane()->textView()->viewport()->height() <= 1)
        return;
    const std::int64_t id = *pendingInitialRevealID_;
    pendingInitialRevealID_.reset();
    reveal(id);
    // Set even if reveal found no rows for the id; requests from here on skip the timer.
    hasCompletedInitialReveal_ = true;
}

void MergeRevealer::revealRow(std::int64_t row, int pane)
{
    if (pane == 1) {
        MergeResultPaneView* resultPane = view_.resultPane();
        DiffTextView* result = resultPane->textView();
        const double y = resultPane->rowGeometry().top(row) + result->textInsetHeight();
        ScrollSyncCoordinator::layOutAndScroll(*result, std::max(0.0, y - result->viewport()->height() / 3.0));
        return;
    }
    if (view_.displayMode() == DiffViewMode::unified)
        return;
    const bool remote = pane == 2;
    DiffPaneView* side = remote ? view_.remotePane() : view_.localPane();
    const CollapsePlan& plan = view_.activePlan(remote);
    // With collapsed runs the side's geometry is asked by display row, so the document row is
    // converted first.
    const std::int64_t shown = plan.runs().empty() ? row : plan.displayRow(row);
    const double y = side->rowGeometry().top(shown) + side->textView()->textInsetHeight();
    ScrollSyncCoordinator::layOutAndScroll(
        *side->textView(), std::max(0.0, y - side->textView()->viewport()->height() / 3.0));
}

void MergeRevealer::scrollResult(double fraction)
{
    DiffTextView* result = view_.resultPane()->textView();
    const double document = ScrollSyncCoordinator::documentHeight(*result);
    if (document <= 0)
        return;
    const double visible = result->viewport()->height();
    // For a document of 2000 in a view of 500, fraction 0.5 gives 750, 0.1 is raised to 0 and 0.95
    // is cut from 1650 to 1500.
    ScrollSyncCoordinator::layOutAndScroll(
        *result, std::min(std::max(document - visible, 0.0), std::max(fraction * document - visible / 2, 0.0)));
}

} // namespace tavlon
