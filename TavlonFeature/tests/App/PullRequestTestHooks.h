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

// Installed while it lives; `gh` is the script's path, for a PullRequestContext.
struct PullRequestHooks {
    PullRequestHooks()
    {
        gh = folder.write(QStringLiteral("bin/gh"), "#!/bin/sh\necho '{}'\n");
        QFile::setPermissions(gh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        installPullRequestReviews();
        GitReviewViewModel::commentsFactory() = [drafts = folder.filePath(QStringLiteral("drafts"))](
                                                    GitReviewViewModel& model) -> std::shared_ptr<ReviewComments> {
            return std::make_shared<PullRequestReviewComments>(
                model, std::make_shared<ReviewCommentController>(*model.pullRequest(), ReviewDraftStore(drafts)));
        };
    }
    ~PullRequestHooks()
    {
        GitReviewViewModel::commentsFactory() = nullptr;
        GitReviewViewModel::conversationLoader() = nullptr;
        GitReviewViewModel::notifierFactory() = nullptr;
        ReviewDetailPane::conversationPageFactory() = nullptr;
    }

    TempFolder folder;
    QString gh;
};

} // namespace tavlon::testing
