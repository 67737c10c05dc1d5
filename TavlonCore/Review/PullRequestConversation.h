#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace tavlon {

// A pull request's conversation as gh reports it: title, author, opening date and description,
// then the issue comments and the submitted reviews in date order.
struct PullRequestConversation {
    // An issue comment (no review state) or a review (with the label of its state, which is
    // empty for a review without one).
    struct Comment {
        QString id; // gh's id, else the web address, else "comment-<i>" or "review-<i>"
        QString author;
        QString body; // Markdown, as received
        std::optional<QDateTime> createdAt;
        std::optional<QString> reviewState;

        bool operator==(const Comment&) const = default;
    };

    QString title;
    QString body;
    QString author;
    std::optional<QDateTime> createdAt;
    QString url;
    QList<Comment> comments;

    bool operator==(const PullRequestConversation&) const = default;
};

} // namespace tavlon
