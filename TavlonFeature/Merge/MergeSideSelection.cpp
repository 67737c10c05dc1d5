/*
 * Turns clicks and text selections in the two side panes into calls on the view's callbacks.
 * `selectedLines` is the common step: it cuts the selection down to lines of the current decision,
 * and the context menu, the action bars' presses and the bars' visibility all rest on its answer.
 * `install` must run before the bars can appear; until then updating or hiding them does nothing.
 * No state is kept beyond the two bar pointers, so the current decision and the selection are read
 * anew from the view on each call.
 */
#include "Merge/MergeSideSelection.h"

#include "Merge/MergeResultController.h"
#include "Merge/MergeSideActionBar.h"
#include "Merge/MergeSplitView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <utility>
#include <cmath>

namespace tavlon {

MergeSideSelection::MergeSideSelection(MergeSplitView& view)
    : view_(view)
{
}

void MergeSideSelection::rowClicked(std::int64_t row, bool remote)
{
    DiffTextView* text = (remote ? view_.remotePane() : view_.localPane())->textView();
    // Folds are tested before decisions, and a click on a fold row ends here even when no callback
    // is set, so it never selects a decision as well.
    if (const FoldRow* fold = text->folds().find(row)) {
        if (view_.onOpenFolds)
            view_.onOpenFolds({ fold->id }, false);
        return;
    }
    const MergeResultController* controller = view_.controller();
    if (!controller)
        return;
    for (const MergeResultController::DecisionLayout& decision : controller->decisionLayouts()) {
        const LineRange lines = remote ? decision.remoteRange : decision.localRange;
        // `sideRows` takes a flag for the local side, hence the negation. It answers in shown
        // rows, with closed folds counted in, which is what the clicked row is measured in.
        if (!lines.isEmpty() && view_.sideRows(lines, !remote).contains(row)) {
            if (view_.onSelectDecision)
                view_.onSelectDecision(decision.id);
            return;
        }
    }
}

std::vector<ComposedLine> MergeSideSelection::selectedLines(bool remote) const
{
    const MergeResultController* controller = view_.controller();
    const std::optional<std::int64_t> current = view_.currentDecisionID();
    if (!current || !controller)
        return {};
    const auto index = controller->segmentIndex(*current);
    if (!index)
        return {};
    const MergeSegmentModel& segment = controller->segments()[*index];
    const LineRange range = remote ? segment.remoteRange : segment.localRange;
    DiffTextView* text = (remote ? view_.remotePane() : view_.localPane())->textView();
    const auto& rows = text->rows();
    if (rows.empty() || text->charStartOffsets().empty())
        return {};
    // The anchor lies after the position when the user selects backwards, so the range is put in
    // order first.
    const std::int64_t from = std::min(text->selectionAnchor(), text->selectionPosition());
    const std::int64_t length = std::abs(text->selectionPosition() - text->selectionAnchor());
    const std::int64_t first = text->row(from);
    // The last selected character decides the last row, so a selection ending right at the start
    // of a row leaves that row out. With rows starting at 0, 10 and 20, selecting 10 to 20 looks
    // up offset 19 and takes the second row only. A bare caret has length 0 and counts as its own
    // row, so one line is taken without any text being selected.
    const std::int64_t last = length > 0 ? text->row(from + length - 1) : first;
    std::vector<ComposedLine> lines;
    for (std::int64_t row = first; row <= std::max(first, last) && row < static_cast<std::int64_t>(rows.size()); ++row) {
        const auto line = rows[static_cast<std::size_t>(row)].line();
        if (line && *line >= range.lowerBound && *line < range.upperBound)
            lines.push_back({ remote ? ComposedLine::Source::remote : ComposedLine::Source::local, *line });
    }
    return lines;
}

QMenu* MergeSideSelection::menu(bool remote)
{
    const std::optional<std::int64_t> current = view_.currentDecisionID();
    if (!current)
        return nullptr;
    const std::vector<ComposedLine> lines = selectedLines(remote);
    const QString side = remote ? MergeSplitView::tr("Right") : MergeSplitView::tr("Left");
    auto* menu = new QMenu(&view_);
    menu->setObjectName(remote ? QStringLiteral("tavlon.merge.remoteMenu") : QStringLiteral("tavlon.merge.localMenu"));
    QPointer<MergeSplitView> self(&view_);
    // The decision and the lines are copied into the actions, so a triggered action composes what
    // was selected when the menu was made, even if the selection has changed since.
    const std::int64_t decision = *current;
    for (const bool append : { false, true }) {
        QAction* action = menu->addAction((append ? MergeSplitView::tr("Add Selected Lines from %1")
                                                  : MergeSplitView::tr("Use Selected Lines from %1"))
                .arg(side));
        action->setEnabled(!lines.empty());
        QObject::connect(action, &QAction::triggered, &view_, [self, decision, lines, append] {
            if (self && !lines.empty() && self->onComposeLines)
                self->onComposeLines(decision, lines, append);
        });
    }
    menu->addSeparator();
    DiffTextView* text = (remote ? view_.remotePane() : view_.localPane())->textView();
    QAction* copy = menu->addAction(MergeSplitView::tr("Copy"));
    copy->setEnabled(text->selectionAnchor() != text->selectionPosition());
    // The text view is the connection's context object, so Qt drops the connection when the view
    // is destroyed and the captured pointer is not used after that.
    QObject::connect(copy, &QAction::triggered, text, [text] { text->copy(); });
    return menu;
}

void MergeSideSelection::install()
{
    leftActionBar_ = new MergeSideActionBar(true, &view_);
    rightActionBar_ = new MergeSideActionBar(false, &view_);
    // The view owns this selection: while it lives, so does the selection.
    QPointer<MergeSplitView> self(&view_);
    for (const auto& [bar, remote] : { std::pair { leftActionBar_, false }, std::pair { rightActionBar_, true } }) {
        bar->onUse = [self, this, remote] {
            if (self)
                compose(remote, false);
        };
        bar->onAdd = [self, this, remote] {
            if (self)
                compose(remote, true);
        };
    }
    for (const bool remote : { false, true }) {
        DiffTextView* text = (remote ? view_.remotePane() : view_.localPane())->textView();
        text->menuProvider = [self, remote](QPoint) -> QMenu* { return self ? self->sideMenu(remote) : nullptr; };
        // This class is not a QObject, so the signal is connected to the view's slot instead of to
        // a method here.
        QObject::connect(text, &DiffTextView::selectionChanged, &view_, &MergeSplitView::updateActionBars);
    }
}

void MergeSideSelection::compose(bool remote, bool append)
{
    const std::optional<std::int64_t> current = view_.currentDecisionID();
    if (!current)
        return;
    // Unlike the menu's actions, a press on a bar reads the selection at that moment.
    const std::vector<ComposedLine> lines = selectedLines(remote);
    if (!lines.empty() && view_.onComposeLines)
        view_.onComposeLines(*current, lines, append);
}

void MergeSideSelection::hideActionBars()
{
    if (leftActionBar_)
        leftActionBar_->hide();
    if (rightActionBar_)
        rightActionBar_->hide();
}

void MergeSideSelection::updateActionBars()
{
    if (!leftActionBar_ || !rightActionBar_)
        return;
    if (view_.displayMode() == DiffViewMode::unified) {
        hideActionBars();
        return;
    }
    positionActionBar(*leftActionBar_, false);
    positionActionBar(*rightActionBar_, true);
}

void MergeSideSelection::positionActionBar(MergeSideActionBar& bar, bool remote)
{
    const MergeResultController* controller = view_.controller();
    const std::optional<std::int64_t> current = view_.currentDecisionID();
    const auto index = controller && current ? controller->segmentIndex(*current) : std::nullopt;
    const LineRange lines = index
        ? (remote ? controller->segments()[*index].remoteRange : controller->segments()[*index].localRange)
        : LineRange {};
    // The bar needs a current decision that has lines on this side, and at least one of them under
    // the selection or caret. A decision that is empty on this side has nothing to take, so its
    // bar stays hidden.
    if (!index || lines.isEmpty() || selectedLines(remote).empty()) {
        bar.hide();
        return;
    }
    DiffPaneView* pane = remote ? view_.remotePane() : view_.localPane();
    const std::int64_t row = view_.sideRows(lines, !remote).lowerBound;
    // The top of the change's first shown row within the pane: its place in the whole document,
    // moved down by the text inset and up by the scrolled distance. It is negative once that row
    // has scrolled out above.
    const double y = pane->rowGeometry().top(row) + pane->textView()->textInsetHeight() - pane->textView()->verticalOffset();
    const QSize size = bar.sizeHint();
    const double h = pane->height();
    // Keeps the bar 4 from the pane's top and bottom while the change's first row is out of sight.
    // In a pane 300 high, with a bar 27 high, y = 100 gives 102, y = -50 gives 4 and y = 500 gives
    // 269. The inner maximum keeps the limit at 4 when the pane is too low for the bar.
    const double offset
        = y + 2 <= 4 ? 4 : std::min(y + 2, std::max(h - MergeSideActionBar::barHeight - 4, 4.0));
    // The local bar stands 10 inside its pane's right edge and the remote bar 10 inside its left
    // edge. The bars are children of the view, so the pane's own position is added to both
    // coordinates.
    const double x = remote ? pane->x() + 10 : pane->x() + pane->width() - size.width() - 10;
    bar.setGeometry(int(std::round(x)), int(std::round(pane->y() + offset)), size.width(), size.height());
    bar.setActionable(true);
    bar.show();
    bar.raise();
}

} // namespace tavlon
