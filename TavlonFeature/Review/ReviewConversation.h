#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <expected>
#include <functional>
#include <optional>

#include "Git/PullRequestContext.h"
#include "Review/PullRequestConversation.h"
#include "Review/PullRequestConversationLoader.h"
#include "Support/BackgroundTask.h"

namespace tavlon {

class GitReviewViewModel;

// The conversation of one pull-request review: loads it through gh off the main thread, keeps the
// last one that arrived for the conversation page and writes the review's conversation state.
// One load at a time; a reload cancels the running one, whose late result is then dropped and
// never touches its successor. Lives as a child of its review model. Main thread only.
class ReviewConversation : public QObject {
    Q_OBJECT
public:
    using Result = std::expected<PullRequestConversation, ConversationLoadError>;
    // Blocks while gh runs; called off the main thread. gh is stopped once the flag is set.
    using Loader = std::function<Result(const PullRequestContext&, const CancelFlag&)>;

    // The conversation of a review, made on first use.
    static ReviewConversation& of(GitReviewViewModel& model);
    // How every review loads its conversation (the real gh unless a test puts its own in).
    static Loader& loader();

    explicit ReviewConversation(GitReviewViewModel& model);

    // Starts a load unless one runs or the conversation is loaded; `reload` cancels the running
    // load and starts again whatever the state.
    void load(bool reload);
    bool isLoading() const { return isLoading_; }
    // How many loads were started (one gh run each).
    int startedLoads() const { return startedLoads_; }
    const std::optional<PullRequestConversation>& conversation() const { return conversation_; }

    // What the failed page says for an error.
    static QString failureText(const ConversationLoadError& error);

signals:
    // A new conversation arrived.
    void conversationChanged();

private:
    void finish(Result result);

    GitReviewViewModel& model_;
    BackgroundTaskSlot task_;
    bool isLoading_ = false;
    int startedLoads_ = 0;
    std::optional<PullRequestConversation> conversation_;
};

} // namespace tavlon
