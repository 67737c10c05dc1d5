#pragma once

#include <QtCore/QString>

#include <memory>

namespace tavlon {

class ReviewCommentController;

// What a two-file comparison needs to offer inline review comments on its file: the review's
// comment controller and the file's path as the pull request names it. Without one, no comments.
struct ReviewCommentContext {
    std::shared_ptr<ReviewCommentController> controller;
    QString path;
};

} // namespace tavlon
