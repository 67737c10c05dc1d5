#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Review/ReviewDraft.h"
#include "RowModel/DiffPane.h"

namespace tavlon {

class ReviewCommentController;

// One pane of a pull-request file bound to the review's comments: the left pane comments on the
// old side of the diff (LEFT), the right pane on the new side (RIGHT). Panes count lines from 0,
// comments from 1; the binding converts. Every question reads the controller's current draft.
class PaneReviewBinding {
public:
    PaneReviewBinding(std::shared_ptr<ReviewCommentController> controller, QString path, DiffPane pane);

    ReviewCommentController& controller() const { return *controller_; }
    const std::shared_ptr<ReviewCommentController>& sharedController() const { return controller_; }
    const QString& path() const { return path_; }
    ReviewSide side() const { return side_; }
    DiffPane pane() const { return pane_; }

    // The 0-based lines the comments of this path and side cover, sorted.
    const std::vector<std::int64_t>& commentedLines() const;
    // The first comment, in draft order, whose range holds the 0-based line.
    std::optional<DraftComment> comment(std::int64_t line0) const;

private:
    std::shared_ptr<ReviewCommentController> controller_;
    QString path_;
    ReviewSide side_;
    DiffPane pane_;
};

} // namespace tavlon
