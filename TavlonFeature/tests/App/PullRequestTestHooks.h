#pragma once

// The application's pull-request hooks for a window test, with a gh script that answers nothing
// (enough for a review's comments and its panel) and drafts kept in a folder of the test's.

#include <QtCore/QFile>

#include "App/PullRequestReviews.h"
#include "Review/PullRequestReviewComments.h"
#include "ReviewComments/ReviewCommentController.h"
#include "ReviewWindow/ReviewDetailPane.h"
#include "TestSupport.h"

namespace tavlon::testing {

// The application's pull-request hooks, installed while it lives, with drafts kept in `drafts`.
struct PullRequestReviewHooks {
    explicit PullRequestReviewHooks(const QString& drafts)
    {
        installPullRequestReviews();
        GitReviewViewModel::commentsFactory() = [drafts](GitReviewViewModel& model) -> std::shared_ptr<ReviewComments> {
            return std::make_shared<PullRequestReviewComments>(
                model, std::make_shared<ReviewCommentController>(*model.pullRequest(), ReviewDraftStore(drafts)));
        };
    }
    ~PullRequestReviewHooks()
    {
        GitReviewViewModel::commentsFactory() = nullptr;
        GitReviewViewModel::conversationLoader() = nullptr;
        GitReviewViewModel::notifierFactory() = nullptr;
        ReviewDetailPane::conversationPageFactory() = nullptr;
    }
    PullRequestReviewHooks(const PullRequestReviewHooks&) = delete;
    PullRequestReviewHooks& operator=(const PullRequestReviewHooks&) = delete;
};

// The hooks with a gh script of their own; `gh` is the script's path, for a PullRequestContext.
struct PullRequestHooks {
    PullRequestHooks()
        : gh(folder.write(QStringLiteral("bin/gh"), "#!/bin/sh\necho '{}'\n"))
        , hooks(folder.filePath(QStringLiteral("drafts")))
    {
        QFile::setPermissions(gh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    TempFolder folder;
    QString gh;
    PullRequestReviewHooks hooks;
};

} // namespace tavlon::testing
