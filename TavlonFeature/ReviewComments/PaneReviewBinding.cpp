/*
 * Answers one pane's comment questions by passing them to the shared controller with the path and
 * side fixed at construction.
 */
#include "ReviewComments/PaneReviewBinding.h"

#include "ReviewComments/ReviewCommentController.h"

namespace tavlon {

PaneReviewBinding::PaneReviewBinding(std::shared_ptr<ReviewCommentController> controller, QString path, DiffPane pane)
    : controller_(std::move(controller))
    , path_(std::move(path))
    , side_(pane == DiffPane::left ? ReviewSide::left : ReviewSide::right)
    , pane_(pane)
{
}

const std::vector<std::int64_t>& PaneReviewBinding::commentedLines() const
{
    // The controller's list is already 0-based, so nothing is shifted.
    return controller_->commentedLines(path_, side_);
}

std::optional<DraftComment> PaneReviewBinding::comment(std::int64_t line0) const
{
    return controller_->comment(path_, side_, line0 + 1);
}

} // namespace tavlon
