#pragma once

#include <QtCore/QPointer>

#include <algorithm>

#include <memory>

#include "Review/GitReviewViewModel.h"
#include "Review/ReviewDraft.h"

namespace tavlon {

class ReviewCommentController;

// The inline comments and review panel of a pull-request review, over its comment controller: the
// review window reads the counts and the drawer flag here and gets the drawer as its review panel.
// Picking a comment in the drawer opens its file at its line; a submitted review loads the
// conversation again, so that it shows the new review. Main thread only.
class PullRequestReviewComments : public ReviewComments {
    Q_OBJECT
public:
    PullRequestReviewComments(GitReviewViewModel& model, std::shared_ptr<ReviewCommentController> controller);
    ~PullRequestReviewComments() override;

    int commentCount(const QString& path) const override;
    int draftCommentCount() const override;
    bool isDrawerOpen() const override;
    void setDrawerOpen(bool open) override;
    QWidget* makePanel(QWidget* parent) override;
    std::shared_ptr<ReviewCommentController> controller() const override { return controller_; }

    // Selects the comment's file in the review and shows its line in the comparison (once loaded).
    static void revealComment(GitReviewViewModel& model, const DraftComment& comment);

private:
    QPointer<GitReviewViewModel> model_;
    std::shared_ptr<ReviewCommentController> controller_;
};

} // namespace tavlon
