#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QThreadPool>
#include <QtCore/QTimeZone>

#include <condition_variable>
#include <mutex>
#include <random>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FakeGh.h"
#include "Review/GhLocator.h"
#include "ReviewComments/PaneReviewBinding.h"
#include "ReviewComments/ReviewCommentController.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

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

namespace {

// Comment bodies and summaries that a shell, an argument parser or a careless encoder would
// change: quotes, line breaks, command substitution, leading dashes, a NUL, text outside the
// basic plane and lone surrogates (which have no UTF-8 form).
QStringList awkwardTexts()
{
    return {
        QStringLiteral("plain"),
        QStringLiteral("  spaced and \"quoted\" 'twice' `back`  "),
        QStringLiteral("line\nbreaks\r\nand a tab\t"),
        QStringLiteral("$(touch /tmp/tavlon-owned) ${HOME} `id`; rm -rf ~"),
        QStringLiteral("--method GET"),
        QStringLiteral("-"),
        QStringLiteral("caf\u00e9 \u2713 \U0001D11E"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
        QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" and ") + QChar(0xDC01),
    };
}

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? mode_t(info.st_mode & 07777) : mode_t(0);
}

// Lets every finished submission's outcome reach the main thread.
void settleSubmissions()
{
    tavlon::workPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Saves `next` and `current` in turn in a child process, ended (SIGKILL) after `delay`
// microseconds, wherever it is in a save.
void killSavingChild(const ReviewDraftStore& store, const ReviewDraft& current, const ReviewDraft& next, int delay)
{
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) {
            store.saveDraft(next, octo());
            store.saveDraft(current, octo());
        }
    }
    ::usleep(useconds_t(delay));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

// Generated histories of one pull request's review in up to two windows at once: comments added,
// edited and deleted, summary and verdict changed, windows closed and opened again, submissions
// started from either window and held while the windows are edited, closed and opened, then let
// succeed or fail, and now and then a process killed in the middle of saving the draft. After
// every step, each open window shows the draft of a plain model of the review, the draft file
// holds that draft (none after a submission that left nothing), mode 0600 in a folder of mode
// 0700 with no temporary file beside it, the receipt is that of the last successful submission,
// exactly the comments being sent are locked, and each window shows a running submission while
// one runs. The generator's start is in every failure's trace, to replay it.
TEST(ReviewCommentController, GeneratedHistoriesKeepEveryWindowAndTheFileOnTheModelsDraft)
{
    const std::uint32_t start = 0x7d3a91u;
    std::mt19937 random(start);
    const auto below = [&](int n) { return int(random() % std::uint32_t(n)); };
    const QStringList texts = awkwardTexts();
    // Now and then a blank text, which keeps the draft from being submitted until it is mended.
    const auto text = [&] { return below(12) == 0 ? QStringLiteral(" \n") : texts[below(int(texts.size()))]; };
    const QStringList paths { QStringLiteral("a.c"), QStringLiteral("dir/b c.txt") };

    Fixture f;
    HeldSubmit held;
    std::vector<std::unique_ptr<ReviewCommentController>> windows;
    ReviewDraft model;                    // what every window shows
    std::optional<ReviewDraft> fileDraft; // what the draft file holds
    std::optional<ReviewDraft> sending;   // the copy being sent
    std::optional<std::pair<ReviewVerdict, qint64>> receipt;
    int submissions = 0;

    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(::testing::Message() << "generator's start 0x" << std::hex << start << std::dec << ", step " << step);
        const auto window = [&]() -> ReviewCommentController& { return *windows[size_t(below(int(windows.size())))]; };
        const auto someID = [&] {
            return model.comments.isEmpty() || below(8) == 0 ? QUuid::createUuid()
                                                              : model.comments[below(int(model.comments.size()))].id;
        };
        // Mostly a comment that keeps the draft from being submitted, when there is one.
        const auto problemID = [&] {
            const auto problems = model.validate();
            return !problems.isEmpty() && !problems.back().commentID.isNull() && below(3) ? problems.back().commentID
                                                                                             : someID();
        };
        const auto locked = [&](const QUuid& id) {
            return sending && std::any_of(sending->comments.begin(), sending->comments.end(),
                                  [&](const DraftComment& c) { return c.id == id; });
        };
        const int roll = windows.empty() ? 0 : below(100);
        if (roll < 8) {
            if (windows.size() < 2) {
                windows.push_back(std::make_unique<ReviewCommentController>(octo(), f.store, held.function()));
            } else {
                windows.erase(windows.begin() + below(2));
            }
        } else if (roll < 12) {
            windows.erase(windows.begin() + below(int(windows.size())));
        } else if (roll < 35) {
            const qint64 line = 1 + below(40);
            const std::optional<qint64> first
                = below(3) == 0 ? std::optional<qint64>(line - (below(8) == 0 ? 0 : 1 + below(3))) : std::nullopt;
            const ReviewSide side = below(2) ? ReviewSide::left : ReviewSide::right;
            model.comments.append(window().addComment(paths[below(2)], side, line, first, text()));
            fileDraft = model;
        } else if (roll < 47) {
            const QUuid id = problemID();
            const QString body = text();
            const auto found = std::find_if(
                model.comments.begin(), model.comments.end(), [&](const DraftComment& c) { return c.id == id; });
            const bool changes = found != model.comments.end() && !locked(id);
            EXPECT_EQ(window().updateComment(id, body), changes);
            if (changes) {
                found->body = body;
                fileDraft = model;
            }
        } else if (roll < 57) {
            const QUuid id = problemID();
            const bool removes = !locked(id)
                && model.comments.removeIf([&](const DraftComment& c) { return c.id == id; }) > 0;
            EXPECT_EQ(window().deleteComment(id), removes);
            if (removes)
                fileDraft = model;
        } else if (roll < 64) {
            const QString summary = below(3) == 0 ? QString() : text();
            window().setSummary(summary);
            if (summary != model.summary) {
                model.summary = summary;
                fileDraft = model;
            }
        } else if (roll < 70) {
            const ReviewVerdict verdict = ReviewVerdict(below(3));
            window().setVerdict(verdict);
            if (verdict != model.verdict) {
                model.verdict = verdict;
                fileDraft = model;
            }
        } else if (roll < 82) {
            window().submit();
            if (!sending && model.validate().isEmpty()) {
                sending = model;
                ++submissions;
                ASSERT_TRUE(waitUntil([&] { return held.calls() == submissions; }));
            }
        } else if (roll < 92) {
            if (!sending)
                continue;
            const bool succeeds = below(3) != 0;
            held.answer(succeeds ? Outcome(answer()) : Outcome(std::unexpected(ReviewSubmitError { ReviewSubmitError::Kind::apiError, "", 502 })));
            settleSubmissions();
            if (succeeds) {
                receipt = { sending->verdict, qint64(sending->comments.size()) };
                model = ReviewCommentController::remainderAfterSubmission(model, *sending);
                fileDraft = model == ReviewDraft {} ? std::nullopt : std::optional(model);
            }
            sending.reset();
        } else if (fileDraft) {
            ReviewDraft next = *fileDraft;
            next.comments.append({ QUuid::createUuid(), "killed.c", ReviewSide::right, 1, std::nullopt, "unsaved" });
            killSavingChild(f.store, *fileDraft, next, below(3000));
            const std::optional<ReviewDraft> read = f.store.loadDraft(octo());
            ASSERT_TRUE(read == fileDraft || read == next) << "a killed save left a torn or empty draft file";
            f.store.saveDraft(*fileDraft, octo()); // the state before the kill, as the next edit would
        }

        for (const auto& each : windows) {
            ASSERT_EQ(each->draft(), model) << "a window drifted from the review's draft";
            EXPECT_EQ(each->submissionState().kind == State::Kind::submitting, sending.has_value());
            for (const DraftComment& comment : model.comments)
                EXPECT_EQ(each->isCommentLocked(comment.id), locked(comment.id));
        }
        ASSERT_EQ(f.savedDraft(), fileDraft);
        if (fileDraft)
            EXPECT_EQ(modeOf(f.draftFile()), 0600u);
        if (QFileInfo::exists(f.store.draftsDirectory()))
            EXPECT_EQ(modeOf(f.store.draftsDirectory()), 0700u);
        EXPECT_EQ(QDir(f.store.draftsDirectory()).entryList({ QStringLiteral("*.tmp") }, QDir::Files | QDir::Hidden),
            QStringList {});
        const auto stored = f.store.loadReceipt(octo());
        ASSERT_EQ(stored.has_value(), receipt.has_value());
        if (stored)
            EXPECT_EQ(std::pair(stored->verdict, stored->commentCount), *receipt);
    }
    EXPECT_GT(submissions, 10);
}

namespace {

enum class GhKind { answers, missing, unstartable, hangs };

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Every way a submission through gh can fail keeps the draft file byte for byte, writes no
// receipt and tells the window why: gh nowhere, gh that cannot start, a non-zero exit, GitHub's
// error JSON, gh that hangs until the run's time-out ends it, and a window closed while gh runs.
// The awkward bodies reach gh as one JSON document on standard input, after exactly the six
// arguments, whatever quotes, dashes, substitutions or lone surrogates they hold.
TEST(ReviewCommentController, AFailedSubmissionThroughGhKeepsTheDraftWholeAndSaysWhy)
{
    const struct {
        const char* name;
        int status;
        QByteArray out;
        QByteArray err;
        GhKind gh;
        bool closeWhileRunning;
        QString message; // a prefix
    } table[] = {
        { "gh nowhere", 0, {}, {}, GhKind::missing, false, GhLocator::installGuidance() },
        { "gh cannot start", 0, {}, {}, GhKind::unstartable, false, "Couldn't submit the review: Could not run gh: " },
        { "gh exits 1", 1, {}, "  boom \n", GhKind::answers, false, "GitHub returned an error (HTTP 1): boom" },
        { "error JSON", 1, R"({"message": "Validation Failed", "errors": ["Body is too long"]})", "gh: (HTTP 422)\n",
            GhKind::answers, false, "GitHub returned an error (HTTP 422): Validation Failed" },
        { "not signed in", 4, {}, "To get started with GitHub CLI, please run:  gh auth login\n", GhKind::answers,
            false, "You're not signed in" },
        { "gh hangs", 0, {}, {}, GhKind::hangs, false, "Couldn't submit the review: Could not run gh: " },
        { "closed while gh runs", 1, {}, "boom\n", GhKind::hangs, true, {} },
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        Fixture f;
        FakeGh gh;
        gh.answer(row.status, row.out, row.err);
        TempFolder scripts;
        QString program = gh.path();
        if (row.gh == GhKind::missing)
            program = scripts.filePath(QStringLiteral("gh"));
        else if (row.gh == GhKind::unstartable)
            program = scripts.write(QStringLiteral("gh"), "#!/nonexistent/interpreter\n");
        else if (row.gh == GhKind::hangs)
            program = scripts.write(QStringLiteral("gh"), "#!/bin/sh\ncat > /dev/null\nexec sleep 60\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        const GitHubReviewSubmitter submitter { octo(), nullptr, { program }, [] { return std::nullopt; },
            row.gh == GhKind::hangs ? 300 : 0 };

        auto controller = std::make_unique<ReviewCommentController>(
            octo(), f.store, [submitter](const ReviewDraft& draft) { return submitter.submitReview(draft); });
        for (const QString& body : awkwardTexts())
            controller->addComment(body.startsWith('-') ? body : QStringLiteral("src/x.c"), ReviewSide::right, 3, 1, body);
        controller->setSummary(awkwardTexts().at(3));
        controller->setVerdict(ReviewVerdict::requestChanges);
        const ReviewDraft written = controller->draft();
        const QByteArray before = bytesOf(f.draftFile());
        ASSERT_FALSE(before.isEmpty());

        controller->submit();
        if (row.closeWhileRunning)
            controller.reset();
        settleSubmissions();
        if (controller) {
            ASSERT_EQ(controller->submissionState().kind, State::Kind::failed);
            EXPECT_TRUE(controller->submissionState().message.startsWith(row.message))
                << controller->submissionState().message.toStdString();
            EXPECT_EQ(controller->draft(), written);
        }
        EXPECT_EQ(bytesOf(f.draftFile()), before);
        EXPECT_FALSE(f.store.loadReceipt(octo()));
        if (row.gh == GhKind::answers) {
            EXPECT_EQ(gh.arguments(),
                (QStringList { "api", "repos/octo/widgets/pulls/42/reviews", "--method", "POST", "--input", "-" }));
            EXPECT_EQ(gh.standardInput(), GitHubReviewSubmitter::reviewPayload(written, octo().headSHA));
            const QJsonArray sent = gh.body().value("comments").toArray();
            ASSERT_EQ(sent.size(), written.comments.size());
            for (qsizetype i = 0; i < sent.size(); ++i)
                EXPECT_EQ(sent[i].toObject().value("body").toString(), written.comments[i].body) << i;
            EXPECT_EQ(gh.body().value("body").toString(), written.summary);
        }
        // A later window of the pull request opens on the same draft and may send it again.
        ReviewCommentController reopened(octo(), f.store);
        EXPECT_EQ(reopened.draft(), written);
        EXPECT_EQ(reopened.submissionState(), State::idle());
    }
}

// GitHub took the review but its receipt cannot be written (a folder stands where it goes): the
// draft file is left as it was rather than deleted, so the review is never without a trace.
TEST(ReviewCommentController, ADraftIsNeverDeletedWithoutItsReceipt)
{
    Fixture f;
    HeldSubmit held;
    ReviewCommentController controller(octo(), f.store, held.function());
    controller.addComment("a.c", ReviewSide::right, 3, std::nullopt, "sent");
    const QByteArray before = bytesOf(f.draftFile());
    ASSERT_TRUE(QDir().mkpath(QDir(f.store.draftsDirectory()).filePath("octo%2Fwidgets-42.submitted.json/x")));

    controller.submit();
    held.answer(answer());
    settleSubmissions();
    EXPECT_EQ(controller.submissionState(), State::succeeded(answer()));
    EXPECT_FALSE(f.store.loadReceipt(octo()));
    EXPECT_EQ(bytesOf(f.draftFile()), before);
}

// Two windows on one pull request hold one draft: what either writes is saved with what the other
// wrote, and shown in both, so that closing either loses nothing.
TEST(ReviewCommentController, TwoWindowsOfOnePullRequestKeepEachOthersComments)
{
    Fixture f;
    auto first = std::make_unique<ReviewCommentController>(octo(), f.store);
    ReviewCommentController second(octo(), f.store);
    const DraftComment a = first->addComment("a.c", ReviewSide::right, 3, std::nullopt, "from the first");
    const DraftComment b = second.addComment("b.c", ReviewSide::left, 5, std::nullopt, "from the second");
    second.setSummary("summary");
    const ReviewDraft both { { a, b }, "summary", ReviewVerdict::comment };
    EXPECT_EQ(f.savedDraft(), both);
    EXPECT_EQ(first->draft(), both);
    EXPECT_EQ(second.draft(), both);
    EXPECT_EQ(first->commentCount("b.c"), 1); // the first window's rows count the second's comment

    first.reset();
    second.deleteComment(a.id);
    ReviewCommentController reopened(octo(), f.store);
    EXPECT_EQ(reopened.draft(), (ReviewDraft { { b }, "summary", ReviewVerdict::comment }));

    // Another pull request's window is not touched.
    ReviewCommentController other({ QStringLiteral("octo/widgets"), 43, QStringLiteral("abc123"), std::nullopt }, f.store);
    other.addComment("c.c", ReviewSide::right, 1, std::nullopt, "elsewhere");
    EXPECT_EQ(reopened.commentCount(), 1);
}

// A submission started in one window is the pull request's: every window shows it running, none
// sends its comments again meanwhile (a window opened while it runs included), none edits what is
// being sent, and each takes the outcome, so that no window saves the sent comments back.
TEST(ReviewCommentController, ASubmissionRunsForEveryWindowOfThePullRequest)
{
    Fixture f;
    HeldSubmit held;
    ReviewCommentController first(octo(), f.store, held.function());
    ReviewCommentController second(octo(), f.store, held.function());
    int submitted = 0;
    second.setOnSubmitted([&] { ++submitted; });
    const PullRequestContext pr43 { QStringLiteral("octo/widgets"), 43, QStringLiteral("abc123"), std::nullopt };
    ReviewCommentController elsewhere(pr43, f.store, held.function());
    elsewhere.addComment("a.c", ReviewSide::right, 3, std::nullopt, "another pull request's");
    const ReviewDraft elsewhereDraft = elsewhere.draft();
    const DraftComment sent = first.addComment("a.c", ReviewSide::right, 3, std::nullopt, "sent");
    first.submit();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 1; }));

    ReviewCommentController opened(octo(), f.store, held.function());
    for (ReviewCommentController* window : { &first, &second, &opened }) {
        EXPECT_EQ(window->submissionState(), State::submitting());
        EXPECT_TRUE(window->isCommentLocked(sent.id));
        window->submit();
    }
    EXPECT_FALSE(second.updateComment(sent.id, "changed meanwhile"));
    const DraftComment later = second.addComment("b.c", ReviewSide::right, 9, std::nullopt, "written meanwhile");
    QCoreApplication::processEvents();
    EXPECT_EQ(held.calls(), 1);

    held.answer(answer());
    settleSubmissions();
    EXPECT_EQ(held.calls(), 1);
    const ReviewDraft rest { { later }, QString(), ReviewVerdict::comment };
    for (ReviewCommentController* window : { &first, &second, &opened }) {
        EXPECT_EQ(window->submissionState(), State::succeeded(answer()));
        EXPECT_EQ(window->draft(), rest);
        EXPECT_EQ(window->lastSubmitted(), f.store.loadReceipt(octo()));
    }
    EXPECT_EQ(submitted, 1);
    // Exactly this pull request's draft went: another's window and file are as they were.
    EXPECT_EQ(elsewhere.submissionState(), State::idle());
    EXPECT_EQ(elsewhere.draft(), elsewhereDraft);
    EXPECT_EQ(f.store.loadDraft(pr43), elsewhereDraft);
    EXPECT_FALSE(f.store.loadReceipt(pr43));
    second.setVerdict(ReviewVerdict::approve);
    EXPECT_EQ(f.savedDraft(), (ReviewDraft { { later }, QString(), ReviewVerdict::approve }));
}
