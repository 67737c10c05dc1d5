/*
 * Joins a pull request's comment controller to its review: counts and the drawer flag are passed
 * through, while the controller's callbacks act on the review model. The constructor installs
 * those callbacks and the destructor takes them out again, so one controller should serve one such
 * object at a time.
 */
#include "Review/PullRequestReviewComments.h"

#include "Review/ReviewConversation.h"
#include "ReviewComments/ReviewCommentController.h"
#include "ReviewComments/ReviewDrawerView.h"

namespace tavlon {

PullRequestReviewComments::PullRequestReviewComments(
    GitReviewViewModel& model, std::shared_ptr<ReviewCommentController> controller)
    : model_(&model)
    , controller_(std::move(controller))
{
    // The controller is shared and may outlive the model, so its callbacks hold a weak pointer and
    // do nothing once the model is gone.
    QPointer<GitReviewViewModel> weak(&model);
    controller_->setOnJump([weak](const DraftComment& comment) {
        if (weak)
            revealComment(*weak, comment);
    });
    controller_->setOnSubmitted([weak] {
        if (weak)
            ReviewConversation::of(*weak).load(true);
    });
    connect(controller_.get(), &ReviewCommentController::changed, this, [this](ReviewCommentController::Field field) {
        using Field = ReviewCommentController::Field;
        // Other controller fields do not affect the counts or the drawer flag offered here, so
        // they are not passed on.
        if (field == Field::draft || field == Field::commentsGeneration || field == Field::isDrawerOpen)
            emit changed();
    });
}

PullRequestReviewComments::~PullRequestReviewComments()
{
    controller_->setOnJump({});
    controller_->setOnSubmitted({});
}

int PullRequestReviewComments::commentCount(const QString& path) const
{
    return controller_->commentCount(path);
}

int PullRequestReviewComments::draftCommentCount() const
{
    return controller_->commentCount();
}

bool PullRequestReviewComments::isDrawerOpen() const
{
    return controller_->isDrawerOpen();
}

void PullRequestReviewComments::setDrawerOpen(bool open)
{
    controller_->setDrawerOpen(open);
}

QWidget* PullRequestReviewComments::makePanel(QWidget* parent)
{
    return new ReviewDrawerView(controller_, parent);
}

void PullRequestReviewComments::revealComment(GitReviewViewModel& model, const DraftComment& comment)
{
    const QList<GitFileChange>& changes = model.changes();
    const auto found = std::find_if(
        changes.begin(), changes.end(), [&](const GitFileChange& change) { return change.path == comment.path; });
    // A comment on a file that is not among the review's changes leaves the selection alone.
    if (found == changes.end())
        return;
    // Copied, so that the steps below do not depend on the model's list staying unchanged during
    // the selection.
    const GitFileChange change = *found;
    model.selectChange(change.id());
    if (const std::shared_ptr<FileDiffViewModel> detail = model.detailModel(change))
        detail->revealLineWhenLoaded(
            comment.line - 1, comment.side == ReviewSide::left ? DiffPane::left : DiffPane::right);
}

} // namespace tavlon
