#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>

#include <condition_variable>
#include <mutex>

#include "FakeGh.h"
#include "Review/GhLocator.h"
#include "ReviewComments/PaneReviewBinding.h"
#include "ReviewComments/ReviewCommentController.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::FakeGh;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using State = ReviewCommentController::SubmissionState;
using Outcome = std::expected<SubmittedReview, ReviewSubmitError>;

namespace {

PullRequestContext octo() { return { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), std::nullopt }; }

// A submit function that holds each call until the test lets it answer. Its state is shared
// with the calls, so a call still waiting when the test ends is released safely.
class HeldSubmit {
public:
    ReviewCommentController::SubmitFunction function()
    {
        return [shared = shared_](const ReviewDraft& draft) {
            std::unique_lock lock(shared->mutex);
            shared->sent.append(draft);
            shared->ready.wait(lock, [&] { return shared->answer.has_value(); });
            Outcome answer = *shared->answer;
            shared->answer.reset();
            return answer;
        };
    }
    void answer(Outcome outcome)
    {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->answer = std::move(outcome);
        }
        shared_->ready.notify_all();
    }
    int calls()
    {
        std::lock_guard lock(shared_->mutex);
        return int(shared_->sent.size());
    }
    ReviewDraft sent(int i)
    {
        std::lock_guard lock(shared_->mutex);
        return shared_->sent.at(i);
    }
    ~HeldSubmit() { answer(std::unexpected(ReviewSubmitError {})); }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Outcome> answer;
        QList<ReviewDraft> sent;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

struct Fixture {
    TempFolder folder;
    ReviewDraftStore store { folder.path() };
    QString draftFile() const { return QDir(store.draftsDirectory()).filePath(QStringLiteral("octo%2Fwidgets-42.json")); }
    std::optional<ReviewDraft> savedDraft() const { return store.loadDraft(octo()); }
};

SubmittedReview answer() { return { QStringLiteral("https://github.com/octo/widgets/pull/42#review-1"), 1 }; }

} // namespace

TEST(ReviewCommentController, StartsFromTheStoredDraftAndReceipt)
{
    Fixture f;
    const ReviewDraft stored { { { QUuid::createUuid(), "a.c", ReviewSide::right, 3, std::nullopt, "x" } }, "sum",
        ReviewVerdict::approve };
    f.store.saveDraft(stored, octo());
    const SubmittedReviewRecord receipt { "https://x", ReviewVerdict::comment, 2, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) };
    f.store.saveReceipt(receipt, octo());

    ReviewCommentController controller(octo(), f.store, [](const ReviewDraft&) { return Outcome(answer()); });
    EXPECT_EQ(controller.draft(), stored);
    EXPECT_EQ(controller.lastSubmitted(), receipt);
    EXPECT_EQ(controller.commentsGeneration(), 0);
    EXPECT_FALSE(controller.isDrawerOpen());

    Fixture empty;
    ReviewCommentController fresh(octo(), empty.store);
    EXPECT_EQ(fresh.draft(), ReviewDraft {});
    EXPECT_FALSE(fresh.lastSubmitted());
}

TEST(ReviewCommentController, BindingsFindCommentsBySideAndLine)
{
    Fixture f;
    auto controller = std::make_shared<ReviewCommentController>(octo(), f.store);
    const DraftComment seven = controller->addComment("a.c", ReviewSide::right, 7, std::nullopt, "seven");
    const DraftComment range = controller->addComment("a.c", ReviewSide::right, 5, 3, "three to five");
    const DraftComment second = controller->addComment("a.c", ReviewSide::right, 7, std::nullopt, "also seven");
    controller->addComment("a.c", ReviewSide::right, 5, 9, "upside down");
    controller->addComment("a.c", ReviewSide::left, 20, std::nullopt, "old side");
    controller->addComment("b.c", ReviewSide::right, 1, std::nullopt, "other file");

    const PaneReviewBinding right(controller, "a.c", DiffPane::right);
    const PaneReviewBinding left(controller, "a.c", DiffPane::left);
    EXPECT_EQ(right.side(), ReviewSide::right);
    EXPECT_EQ(left.side(), ReviewSide::left);
    EXPECT_EQ(right.commentedLines(), (std::vector<std::int64_t> { 2, 3, 4, 6 }));
    EXPECT_EQ(left.commentedLines(), (std::vector<std::int64_t> { 19 }));

    EXPECT_EQ(right.comment(6), seven); // the first of the two on line 7
    EXPECT_NE(right.comment(6), second);
    EXPECT_FALSE(right.comment(5));
    EXPECT_FALSE(right.comment(7));
    for (std::int64_t line0 : { 2, 3, 4 })
        EXPECT_EQ(right.comment(line0), range) << line0;
    EXPECT_FALSE(right.comment(8)); // the upside-down comment is found nowhere
    EXPECT_FALSE(left.comment(6));

    EXPECT_EQ(controller->commentCount("a.c"), 5);
    EXPECT_EQ(controller->commentCount("b.c"), 1);
    EXPECT_EQ(controller->commentCount("c.c"), 0);

    // The index follows edits.
    controller->deleteComment(seven.id);
    EXPECT_EQ(right.comment(6), second);
    EXPECT_EQ(controller->commentCount("a.c"), 4);
}

TEST(ReviewCommentController, EditsSaveTheDraftAndMoveTheGenerationOnlyForComments)
{
    Fixture f;
    ReviewCommentController controller(octo(), f.store);
    const DraftComment comment = controller.addComment("a.c", ReviewSide::left, 4, std::nullopt, "first");
    EXPECT_EQ(controller.commentsGeneration(), 1);
    EXPECT_EQ(f.savedDraft(), controller.draft());

    // An unknown id saves nothing and keeps the generation.
    QFile::remove(f.draftFile());
    EXPECT_FALSE(controller.deleteComment(QUuid::createUuid()));
    EXPECT_FALSE(controller.updateComment(QUuid::createUuid(), "x"));
    EXPECT_FALSE(QFile::exists(f.draftFile()));
    EXPECT_EQ(controller.commentsGeneration(), 1);

    // The same body saves and moves it.
    EXPECT_TRUE(controller.updateComment(comment.id, "first"));
    EXPECT_TRUE(QFile::exists(f.draftFile()));
    EXPECT_EQ(controller.commentsGeneration(), 2);

    // Summary and verdict save without moving it; the same text saves nothing.
    controller.setSummary("Looks fine");
    controller.setVerdict(ReviewVerdict::approve);
    EXPECT_EQ(controller.commentsGeneration(), 2);
    EXPECT_EQ(f.savedDraft()->summary, "Looks fine");
    EXPECT_EQ(f.savedDraft()->verdict, ReviewVerdict::approve);
    QFile::remove(f.draftFile());
    controller.setSummary("Looks fine");
    controller.setVerdict(ReviewVerdict::approve);
    EXPECT_FALSE(QFile::exists(f.draftFile()));

    // Assigning the draft whole neither saves nor moves the generation.
    controller.setDraft(ReviewDraft {});
    EXPECT_EQ(controller.commentsGeneration(), 2);
    EXPECT_FALSE(QFile::exists(f.draftFile()));
}

TEST(ReviewCommentController, ValidationAndFailureMessages)
{
    Fixture f;
    int calls = 0;
    ReviewCommentController controller(octo(), f.store, [&](const ReviewDraft&) {
        ++calls;
        return Outcome(answer());
    });
    EXPECT_EQ(controller.validationMessages(), QStringList { "Add a comment or a summary before submitting." });
    EXPECT_FALSE(controller.canSubmit());
    controller.submit();
    EXPECT_EQ(controller.submissionState(), State::idle());
    EXPECT_EQ(calls, 0);

    controller.addComment("a.c", ReviewSide::right, 1, std::nullopt, "  \n");
    controller.setVerdict(ReviewVerdict::requestChanges);
    EXPECT_EQ(controller.validationMessages(),
        (QStringList { "Request Changes needs a summary explaining what to change.",
            "A comment is empty \u2014 write something in it or delete it." }));

    using Kind = ReviewSubmitError::Kind;
    const QString outside = "One or more comments are on a line GitHub doesn't count as part of this pull request's "
                            "diff. Move them onto changed lines and try again.";
    const struct {
        ReviewSubmitError error;
        QString message;
    } table[] = {
        { { Kind::apiError, " \n", 422 }, "GitHub returned an error (HTTP 422)." },
        { { Kind::apiError, " Validation Failed\n", 422 }, "GitHub returned an error (HTTP 422): Validation Failed" },
        { { Kind::apiError, "Could not run gh: crashed", -1 }, "Couldn't submit the review: Could not run gh: crashed" },
        { { Kind::lineOutsideDiff, "" }, outside },
        { { Kind::lineOutsideDiff, "line 9" }, outside + "\n\nline 9" },
        { { Kind::ghNotFound, GhLocator::installGuidance() }, GhLocator::installGuidance() },
        { { Kind::invalidDraft }, "This review isn't ready to submit yet." },
        { { Kind::notAuthenticated },
            "You're not signed in to the GitHub CLI. Run \u201Cgh auth login\u201D in a terminal, then try again." },
        { { Kind::cannotApproveOwnPR },
            "GitHub won't let you approve your own pull request. Choose Comment or Request Changes instead." },
    };
    for (const auto& row : table)
        EXPECT_EQ(ReviewCommentController::failureMessage(row.error), row.message) << row.message.toStdString();
}

TEST(ReviewCommentController, ASuccessfulSubmissionLeavesAReceiptAndANewDraft)
{
    Fixture f;
    HeldSubmit held;
    ReviewCommentController controller(octo(), f.store, held.function());
    int submitted = 0;
    controller.setOnSubmitted([&] { ++submitted; });
    controller.addComment("a.c", ReviewSide::right, 3, std::nullopt, "one");
    controller.addComment("a.c", ReviewSide::left, 5, 4, "two");
    controller.setVerdict(ReviewVerdict::approve);
    const std::int64_t generation = controller.commentsGeneration();

    controller.submit();
    EXPECT_EQ(controller.submissionState(), State::submitting());
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 1; }));
    controller.submit(); // ignored while the first runs
    held.answer(answer());
    ASSERT_TRUE(waitUntil([&] { return controller.submissionState().kind == State::Kind::succeeded; }));
    EXPECT_EQ(held.calls(), 1);
    EXPECT_EQ(held.sent(0).comments.size(), 2);

    EXPECT_EQ(controller.submissionState(), State::succeeded(answer()));
    ASSERT_TRUE(controller.lastSubmitted());
    EXPECT_EQ(controller.lastSubmitted()->commentCount, 2);
    EXPECT_EQ(controller.lastSubmitted()->verdict, ReviewVerdict::approve);
    EXPECT_EQ(controller.lastSubmitted()->htmlURL, answer().htmlURL);
    EXPECT_EQ(f.store.loadReceipt(octo()), controller.lastSubmitted());
    EXPECT_EQ(controller.draft(), ReviewDraft {});
    EXPECT_FALSE(QFile::exists(f.draftFile()));
    EXPECT_EQ(controller.commentsGeneration(), generation + 1);
    EXPECT_EQ(submitted, 1);

    // An edit clears the shown outcome.
    controller.addComment("a.c", ReviewSide::right, 1, std::nullopt, "next");
    EXPECT_EQ(controller.submissionState(), State::idle());
}

TEST(ReviewCommentController, AFailureKeepsTheDraftAndASummaryEditKeepsTheMessage)
{
    Fixture f;
    HeldSubmit held;
    ReviewCommentController controller(octo(), f.store, held.function());
    const DraftComment comment = controller.addComment("a.c", ReviewSide::right, 3, std::nullopt, "one");
    controller.setSummary("Summary");
    const ReviewDraft before = controller.draft();
    controller.submit();
    held.answer(std::unexpected(ReviewSubmitError { ReviewSubmitError::Kind::apiError, "", 422 }));
    ASSERT_TRUE(waitUntil([&] { return controller.submissionState().kind == State::Kind::failed; }));
    EXPECT_EQ(controller.submissionState().message, "GitHub returned an error (HTTP 422).");
    EXPECT_EQ(controller.draft(), before);
    EXPECT_EQ(f.savedDraft(), before);
    EXPECT_FALSE(controller.lastSubmitted());

    controller.setSummary("Summary"); // the same text: nothing happens
    EXPECT_EQ(controller.submissionState().kind, State::Kind::failed);
    controller.updateComment(comment.id, "one, edited");
    EXPECT_EQ(controller.submissionState(), State::idle());
}

TEST(ReviewCommentController, EditsDuringASubmissionAreKeptForTheNextReview)
{
    Fixture f;
    HeldSubmit held;
    ReviewCommentController controller(octo(), f.store, held.function());
    const DraftComment sent = controller.addComment("a.c", ReviewSide::right, 3, std::nullopt, "sent");
    controller.setSummary("first review");
    controller.submit();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 1; }));

    // The comment being sent is locked; new edits keep the state and are saved.
    EXPECT_TRUE(controller.isCommentLocked(sent.id));
    EXPECT_FALSE(controller.updateComment(sent.id, "changed"));
    EXPECT_FALSE(controller.deleteComment(sent.id));
    const DraftComment added = controller.addComment("b.c", ReviewSide::left, 8, std::nullopt, "written meanwhile");
    controller.setVerdict(ReviewVerdict::requestChanges);
    EXPECT_EQ(controller.submissionState(), State::submitting());
    controller.submit(); // still running: no second run
    EXPECT_EQ(controller.submissionState(), State::submitting());

    held.answer(answer());
    ASSERT_TRUE(waitUntil([&] { return controller.submissionState().kind == State::Kind::succeeded; }));
    EXPECT_EQ(held.calls(), 1);
    const ReviewDraft expected { { added }, QString(), ReviewVerdict::requestChanges };
    EXPECT_EQ(controller.draft(), expected);
    EXPECT_EQ(f.savedDraft(), expected);
    EXPECT_EQ(controller.lastSubmitted()->commentCount, 1);
    EXPECT_FALSE(controller.isCommentLocked(sent.id));
}

TEST(ReviewCommentController, AReviewClosedDuringItsSubmissionStillRecordsTheOutcome)
{
    Fixture f;
    HeldSubmit held;
    int submitted = 0;
    auto controller = std::make_unique<ReviewCommentController>(octo(), f.store, held.function());
    controller->setOnSubmitted([&] { ++submitted; });
    controller->addComment("a.c", ReviewSide::right, 3, std::nullopt, "sent");
    controller->submit();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 1; }));
    controller.reset();

    held.answer(answer());
    ASSERT_TRUE(waitUntil([&] { return f.store.loadReceipt(octo()).has_value(); }));
    EXPECT_EQ(f.store.loadReceipt(octo())->commentCount, 1);
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(f.draftFile()); }));
    EXPECT_EQ(submitted, 0);
}

TEST(ReviewCommentController, SubmitsThroughGhEndToEnd)
{
    Fixture f;
    FakeGh gh;
    gh.answer(0, R"({"html_url": "https://github.com/octo/widgets/pull/42#pullrequestreview-9", "id": 9})");
    const GitHubReviewSubmitter submitter { octo(), nullptr, { gh.path() }, [] { return std::nullopt; }, 0 };
    ReviewCommentController controller(
        octo(), f.store, [submitter](const ReviewDraft& draft) { return submitter.submitReview(draft); });
    controller.addComment("src/x.c", ReviewSide::right, 10, 8, "Range");
    controller.setSummary("Thanks");
    controller.submit();
    ASSERT_TRUE(waitUntil([&] { return controller.submissionState().kind == State::Kind::succeeded; }, 20000));

    EXPECT_EQ(gh.arguments(),
        (QStringList { "api", "repos/octo/widgets/pulls/42/reviews", "--method", "POST", "--input", "-" }));
    const QJsonObject body = gh.body();
    EXPECT_EQ(body.value("body").toString(), "Thanks");
    EXPECT_EQ(body.value("event").toString(), "COMMENT");
    const QJsonObject comment = body.value("comments").toArray().at(0).toObject();
    EXPECT_EQ(comment.value("start_line").toInt(), 8);
    EXPECT_EQ(comment.value("line").toInt(), 10);
    const auto receipt = f.store.loadReceipt(octo());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->htmlURL, "https://github.com/octo/widgets/pull/42#pullrequestreview-9");
    EXPECT_EQ(receipt->commentCount, 1);
}
