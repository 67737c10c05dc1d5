/*
 * Fills the application-wide hooks through which reviews get comments, conversations and
 * notifications. Each hook is a function object returned by reference, so assigning to it replaces
 * the earlier one for every later use. The loader and the page both reach the conversation through
 * ReviewConversation::of, so the page has to follow its changes rather than load anything itself.
 */
#include "App/PullRequestReviews.h"

#include <QtGui/QGuiApplication>

#include "Comparison/FileDiffView.h"
#include "History/ConversationView.h"
#include "Review/GitReviewViewModel.h"
#include "Review/NotificationCenterBridge.h"
#include "Review/NotificationSettings.h"
#include "Review/PullRequestReviewComments.h"
#include "Review/ReviewConversation.h"
#include "Review/ReviewNotifier.h"
#include "ReviewComments/ReviewCommentController.h"
#include "ReviewWindow/ReviewDetailPane.h"

namespace tavlon {

namespace {

// The review model's notifier: the application's settings and desktop bridge, and the application
// in front while one of its windows is active.
class ApplicationReviewNotifier : public ReviewNotifying {
public:
    // The front check is a function, so the application's state is read when the notifier asks,
    // not when it is created.
    ApplicationReviewNotifier(const QUuid& session, const QString& title)
        : notifier_(session, title, NotificationSettings::shared(), NotificationCenterBridge::shared(),
              [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })
    {
    }
    void record(const RepositoryChange& change) override { notifier_.record(change); }
    void reset() override { notifier_.reset(); }
    bool isMuted() const override { return notifier_.isMuted(); }
    void setMuted(bool muted) override { notifier_.setMuted(muted); }

private:
    // Held by value, so the session's notification state lives exactly as long as this adapter,
    // which only forwards to it.
    ReviewNotifier notifier_;
};

} // namespace

void installPullRequestReviews()
{
    GitReviewViewModel::commentsFactory() = [](GitReviewViewModel& model) -> std::shared_ptr<ReviewComments> {
        const std::optional<PullRequestContext>& pullRequest = model.pullRequest();
        // A review without a pull request gets no comments object, so callers have to expect null.
        if (!pullRequest)
            return nullptr;
        return std::make_shared<PullRequestReviewComments>(model, std::make_shared<ReviewCommentController>(*pullRequest));
    };
    GitReviewViewModel::conversationLoader() = [](GitReviewViewModel& model, bool reload) {
        ReviewConversation::of(model).load(reload);
    };
    ReviewDetailPane::conversationPageFactory() = [](GitReviewViewModel& model, QWidget* parent) -> QWidget* {
        ReviewConversation& conversation = ReviewConversation::of(model);
        // Number 0 stands for a review that has no pull request.
        const qint64 number = model.pullRequest() ? model.pullRequest()->number : 0;
        // The page can be built before the conversation has loaded: it starts with an empty one,
        // and the connection below fills it in. With the view as context, the connection ends when
        // the page is destroyed.
        auto* view = new ConversationView(conversation.conversation().value_or(PullRequestConversation {}), number, parent);
        // A reload (after a submitted review, or Try Again) shows the new conversation in place.
        QObject::connect(&conversation, &ReviewConversation::conversationChanged, view, [view, &conversation] {
            // A change that leaves no conversation keeps what the page already shows.
            if (conversation.conversation())
                view->setConversation(*conversation.conversation());
        });
        return view;
    };
    // The session id and title are read once, when the notifier is created.
    GitReviewViewModel::notifierFactory() = [](const GitReviewViewModel& model) -> std::unique_ptr<ReviewNotifying> {
        return std::make_unique<ApplicationReviewNotifier>(model.session().id, ReviewNotifier::titleFor(model.repo()));
    };
}

} // namespace tavlon
