// Moving between the decisions of a loaded merge and resolving them.

#include "Merge/MergeViewModel.h"

#include <limits>

namespace tavlon {

namespace {

// Finds an id by linear search in the decision order. A missing id and an id that is not in the
// order both give nullopt, so callers handle "no current decision" and "current decision not
// listed" the same way.
std::optional<std::size_t> positionOf(const std::vector<std::int64_t>& order, std::optional<std::int64_t> id)
{
    if (!id)
        return std::nullopt;
    const auto found = std::find(order.begin(), order.end(), *id);
    if (found == order.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - order.begin());
}

} // namespace

// Every move between decisions ends here, and showLayout calls it again with the unchanged id
// after a switch of the arrangement, so it must ask for a reveal even when nothing else changes.
// An id outside the order is still stored and revealed, but has no number.
void MergeViewModel::setCurrentDecision(std::int64_t decisionID)
{
    assign(currentDecisionID_, std::optional<std::int64_t>(decisionID));
    const auto position = positionOf(decisionOrder_, decisionID);
    // The number counts from 1: the decision at index 0 is number 1.
    assign(currentDecisionNumber_,
        position ? std::optional<std::int64_t>(static_cast<std::int64_t>(*position) + 1) : std::nullopt);
    // A new nonce makes this request differ from the last one even for the same decision.
    ++revealNonce_;
    revealRequest_ = RevealRequest { decisionID, revealNonce_ };
    Q_EMIT revealRequested();
}

void MergeViewModel::nextChange()
{
    if (decisionOrder_.empty())
        return;
    const auto position = positionOf(decisionOrder_, currentDecisionID_);
    // Wraps past the end: with 3 decisions, index 2 gives (2 + 1) % 3 = 0. Without a position it
    // starts at the first.
    setCurrentDecision(decisionOrder_[position ? (*position + 1) % decisionOrder_.size() : 0]);
}

void MergeViewModel::previousChange()
{
    if (decisionOrder_.empty())
        return;
    const auto position = positionOf(decisionOrder_, currentDecisionID_);
    const std::size_t count = decisionOrder_.size();
    // The count is added before subtracting because the index is unsigned: at index 0 of 3, (0 + 3
    // - 1) % 3 = 2, the last decision.
    setCurrentDecision(decisionOrder_[position ? (*position + count - 1) % count : count - 1]);
}

std::vector<std::int64_t> MergeViewModel::unresolvedDecisionIDs() const
{
    std::vector<std::int64_t> ids;
    if (!controller_)
        return ids;
    for (const std::int64_t id : decisionOrder_) {
        if (controller_->isOpenConflict(id))
            ids.push_back(id);
    }
    return ids;
}

void MergeViewModel::nextUnresolvedConflict()
{
    // The first open conflict past the current decision, else the first of all: a walk of the
    // decision order up to it.
    if (!controller_ || controller_->unresolvedCount() == 0)
        return;
    const auto current = positionOf(decisionOrder_, currentDecisionID_);
    const std::size_t count = decisionOrder_.size();
    // May equal the count when the current decision is the last; the modulo below brings it back
    // to 0. At index 1 of 4 the walk visits 2, 3, 0, 1, so the current decision comes last and is
    // revealed again if it is the only open one.
    const std::size_t start = current ? *current + 1 : 0;
    for (std::size_t step = 0; step < count; ++step) {
        const std::int64_t id = decisionOrder_[(start + step) % count];
        if (controller_->isOpenConflict(id)) {
            setCurrentDecision(id);
            return;
        }
    }
}

void MergeViewModel::previousUnresolvedConflict()
{
    if (!controller_ || controller_->unresolvedCount() == 0)
        return;
    const auto current = positionOf(decisionOrder_, currentDecisionID_);
    const std::size_t count = decisionOrder_.size();
    // Left unreduced, since the modulo below handles it. At index 1 of 4 this is 4, and the walk
    // visits 0, 3, 2, 1.
    const std::size_t start = current ? *current + count - 1 : count - 1;
    for (std::size_t step = 0; step < count; ++step) {
        // Adding the count keeps the unsigned difference from going below zero, as step stays
        // under the count.
        const std::int64_t id = decisionOrder_[(start + count - step) % count];
        if (controller_->isOpenConflict(id)) {
            setCurrentDecision(id);
            return;
        }
    }
}

// Without a current decision, the first in the order becomes current and is the one resolved.
void MergeViewModel::resolveCurrent(const Resolution& resolution, bool advance)
{
    std::optional<std::int64_t> target = currentDecisionID_;
    if (!target) {
        if (decisionOrder_.empty())
            return;
        target = decisionOrder_.front();
        setCurrentDecision(*target);
    }
    if (!controller_)
        return;
    controller_->resolve(*target, resolution);
    if (!advance)
        return;
    // While conflicts remain, advancing skips decisions that are already settled.
    if (unresolvedCount_ >= 1) {
        nextUnresolvedConflict();
        return;
    }
    // With none left it steps to the next decision and, unlike nextChange, stays on the last
    // instead of wrapping.
    if (const auto position = positionOf(decisionOrder_, currentDecisionID_); position && *position + 1 < decisionOrder_.size())
        setCurrentDecision(decisionOrder_[*position + 1]);
}

void MergeViewModel::takeAll(const Resolution& resolution)
{
    if (controller_)
        controller_->resolveAllUnresolved(resolution);
}

void MergeViewModel::revertToUnresolved()
{
    // Not advancing keeps the reverted decision current.
    resolveCurrent(Resolution::unresolved(), false);
}

void MergeViewModel::restoreAutoMerge()
{
    if (controller_ && currentDecisionID_)
        controller_->restoreAutoMerge(*currentDecisionID_);
}

void MergeViewModel::clearRegion()
{
    if (controller_ && currentDecisionID_)
        controller_->clearRegion(*currentDecisionID_);
}

void MergeViewModel::revertWholeMerge()
{
    if (controller_)
        controller_->revertAll();
}

void MergeViewModel::composeSelectedLines(bool remote, bool append)
{
    // The lines are those selected inside the change the panes show as current, which follows this
    // model's current change only at the editor's next update: they go into that change.
    const MergeSplitView* split = splitView();
    const std::optional<std::int64_t> decision = split ? split->currentDecisionID() : std::nullopt;
    if (!controller_ || !decision || !selectedSideLines)
        return;
    const std::vector<ComposedLine> lines = selectedSideLines(remote);
    // An empty selection leaves the decision as it is, even when not appending.
    if (!lines.empty())
        controller_->addLines(lines, *decision, append);
}

bool MergeViewModel::currentIsAutoMerged() const
{
    return controller_ && currentDecisionID_ && controller_->autoInfo(*currentDecisionID_).first;
}

bool MergeViewModel::currentIsComposed() const
{
    if (!controller_ || !currentDecisionID_)
        return false;
    const auto resolution = controller_->currentResolution(*currentDecisionID_);
    return resolution && resolution->kind() == Resolution::Kind::composed;
}

bool MergeViewModel::canRevert() const
{
    if (!controller_)
        return false;
    for (const auto& segment : controller_->segments()) {
        // A segment without an automatic resolution is measured against unresolved. One still at
        // its automatic result and unedited has nothing to revert; a conflict the user has
        // resolved does.
        if (segment.edited || segment.resolution != segment.autoResolution.value_or(Resolution::unresolved()))
            return true;
    }
    return false;
}

std::optional<QString> MergeViewModel::baseTextOfCurrentDecision() const
{
    if (!controller_ || !currentDecisionID_)
        return std::nullopt;
    return controller_->baseText(*currentDecisionID_);
}

} // namespace tavlon
