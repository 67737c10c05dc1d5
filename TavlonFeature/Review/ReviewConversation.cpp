/*
 * Loads a pull request's conversation on a background task and reports the outcome to the review
 * model as loading, loaded or failed. load() sets the state, then starts the task slot with its
 * own copies of the context and the loader, so the worker reads no member. finish() takes the
 * result, keeps a success for readers or turns a failure into text, and writes the state last.
 * isLoading_ and the model's state together decide whether a plain load() does anything.
 */
#include "Review/ReviewConversation.h"

#include "Review/GitReviewViewModel.h"
#include "Support/Log.h"

namespace tavlon {

ReviewConversation& ReviewConversation::of(GitReviewViewModel& model)
{
    if (auto* found = model.findChild<ReviewConversation*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    // The constructor makes the model this object's QObject parent, so the model deletes it, and
    // the next findChild() finds it instead of making a second one.
    return *new ReviewConversation(model);
}

ReviewConversation::Loader& ReviewConversation::loader()
{
    static Loader load = [](const PullRequestContext& context, const CancelFlag& cancel) {
        return PullRequestConversationLoader::makeDefault(context).loadConversation(cancel);
    };
    return load;
}

ReviewConversation::ReviewConversation(GitReviewViewModel& model)
    : QObject(&model)
    , model_(model)
    , task_(this)
{
}

void ReviewConversation::load(bool reload)
{
    const std::optional<PullRequestContext>& pullRequest = model_.pullRequest();
    if (!pullRequest)
        return;
    using Kind = GitReviewViewModel::ConversationState::Kind;
    if (reload) {
        task_.cancel();
        isLoading_ = false;
    } else if (isLoading_ || model_.conversationState().kind == Kind::loaded) {
        return;
    }
    model_.setConversationState({ Kind::loading, {}, 0 });
    isLoading_ = true;
    ++startedLoads_;
    // A superseded load's gh is stopped (its result would be dropped), and so is every gh when the
    // application quits, which waits for no gh that hangs.
    task_.start([context = *pullRequest, load = loader()](const CancelFlag& cancel) { return load(context, cancel); },
        [this](Result result) { finish(std::move(result)); });
}

void ReviewConversation::finish(Result result)
{
    isLoading_ = false;
    using Kind = GitReviewViewModel::ConversationState::Kind;
    // A failure leaves conversation_ as it was, so an earlier conversation stays readable. The
    // state is then failed, not loaded, which lets a plain load() try again.
    if (!result) {
        const QString text = failureText(result.error());
        qCCritical(TAVLON_LOG("GitReviewViewModel")).noquote() << "PR conversation load failed:" << text;
        model_.setConversationState({ Kind::failed, text, 0 });
        return;
    }
    // Stored and announced before the state turns to loaded, so whoever reacts to the state
    // already finds the new conversation here.
    conversation_ = std::move(*result);
    emit conversationChanged();
    model_.setConversationState({ Kind::loaded, {}, int(conversation_->comments.size()) });
}

QString ReviewConversation::failureText(const ConversationLoadError& error)
{
    using Kind = ConversationLoadError::Kind;
    switch (error.kind) {
    case Kind::ghNotFound: return error.text;
    case Kind::processFailed: return QStringLiteral("Couldn't run gh: ") + error.text;
    case Kind::apiError:
        return error.text.isEmpty() ? QStringLiteral("GitHub couldn't return this pull request's conversation.")
                                    : error.text;
    case Kind::notAuthenticated:
        return QStringLiteral("You're not signed in to the GitHub CLI. Run \u201Cgh auth login\u201D in a terminal, "
                              "then reopen this review.");
    case Kind::decodeFailed: return QStringLiteral("GitHub returned an unexpected response.");
    }
    return QStringLiteral("Couldn't load the conversation.");
}

} // namespace tavlon
