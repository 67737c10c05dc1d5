#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "Git/PullRequestContext.h"
#include "Review/GitHubReviewSubmitter.h"
#include "Review/ReviewDraft.h"
#include "Review/ReviewDraftStore.h"

namespace tavlon {

// The review a user writes on one GitHub pull request: inline comments on lines of its files, a
// summary and a verdict. Every edit saves the draft; submitting sends a copy of it through gh in
// the background and turns the outcome into a receipt or a message for the user.
//
// Edits made while a submission runs are kept apart from it: they leave the state `submitting`,
// the comments being sent can be neither edited nor deleted until the run ends, and a success
// keeps what was added or changed meanwhile as the next draft. A review closed while its
// submission runs still records the outcome (receipt written, sent part of the draft file
// removed); only the callbacks are skipped.
//
// The controllers of one pull request's draft (two windows on the same pull request) hold one
// draft: an edit in one is saved and shown in every other, so that no window's save overwrites
// comments another window wrote. A submission runs for all of them: each shows it running, its
// comments are locked in each, none starts a second one meanwhile, and each takes its outcome.
// The receipt is written before the draft file loses what was sent; a receipt that could not be
// written leaves the draft file as it was.
//
// Observation: a write that changes a field announces it through `changed(field)`; the two
// callbacks announce every assignment. Main thread only.
class ReviewCommentController : public QObject {
    Q_OBJECT

public:
    enum class Field { draft, commentsGeneration, isDrawerOpen, submissionState, lastSubmitted, onJump, onSubmitted };
    Q_ENUM(Field)

    struct SubmissionState {
        enum class Kind { idle, submitting, succeeded, failed };
        Kind kind = Kind::idle;
        SubmittedReview review; // succeeded
        QString message;        // failed

        static SubmissionState idle() { return {}; }
        static SubmissionState submitting() { return { Kind::submitting, {}, {} }; }
        static SubmissionState succeeded(SubmittedReview review) { return { Kind::succeeded, std::move(review), {} }; }
        static SubmissionState failed(QString message) { return { Kind::failed, {}, std::move(message) }; }
        bool operator==(const SubmissionState&) const = default;
    };

    // Sends a review; blocks while gh runs, so it is only ever called off the main thread.
    using SubmitFunction = std::function<std::expected<SubmittedReview, ReviewSubmitError>(const ReviewDraft&)>;

    // Reads the pull request's draft (a new one when the store has none) and its last receipt.
    // Without a submit function, reviews go through GitHubReviewSubmitter::makeDefault.
    explicit ReviewCommentController(const PullRequestContext& pullRequest, ReviewDraftStore store = ReviewDraftStore(),
        SubmitFunction submit = {}, QObject* parent = nullptr);
    ~ReviewCommentController() override;

    // --- Fields ---
    const PullRequestContext& pullRequest() const { return pullRequest_; }
    const ReviewDraftStore& store() const { return store_; }
    const ReviewDraft& draft() const { return draft_; }
    // Replaces the draft as it is: neither saves nor moves the generation.
    void setDraft(const ReviewDraft& draft);
    // Grows by one whenever the set of comments changes.
    std::int64_t commentsGeneration() const { return commentsGeneration_; }
    bool isDrawerOpen() const { return isDrawerOpen_; }
    void setDrawerOpen(bool open);
    const SubmissionState& submissionState() const { return submissionState_; }
    const std::optional<SubmittedReviewRecord>& lastSubmitted() const { return lastSubmitted_; }
    const std::function<void(const DraftComment&)>& onJump() const { return onJump_; }
    void setOnJump(std::function<void(const DraftComment&)> action);
    const std::function<void()>& onSubmitted() const { return onSubmitted_; }
    void setOnSubmitted(std::function<void()> action);

    // --- Questions ---
    int commentCount() const { return int(draft_.comments.size()); }
    // Comments on a path, on both sides.
    int commentCount(const QString& path) const;
    // The comments on a path and side, in draft order.
    QList<DraftComment> comments(const QString& path, ReviewSide side) const;
    // The first comment, in draft order, on a path and side whose range holds a 1-based line.
    std::optional<DraftComment> comment(const QString& path, ReviewSide side, qint64 line) const;
    // The 0-based lines that the comments on a path and side cover, sorted.
    const std::vector<std::int64_t>& commentedLines(const QString& path, ReviewSide side) const;
    const QString& summary() const { return draft_.summary; }
    ReviewVerdict verdict() const { return draft_.verdict; }
    // One text per problem that keeps the draft from being submitted, in the draft's order.
    QStringList validationMessages() const;
    bool canSubmit() const;
    // A comment that a running submission is sending: it cannot be edited or deleted meanwhile.
    bool isCommentLocked(const QUuid& id) const;

    // --- Edits (each saves the draft) ---
    DraftComment addComment(
        const QString& path, ReviewSide side, qint64 line, std::optional<qint64> startLine, const QString& body);
    // Replaces the body of the first comment with the id, also when it is the same; false for an
    // unknown or a locked id, which change nothing.
    bool updateComment(const QUuid& id, const QString& body);
    // Removes every comment with the id; false when none was removed or the id is locked.
    bool deleteComment(const QUuid& id);
    void setSummary(const QString& summary);
    void setVerdict(ReviewVerdict verdict);

    // --- Actions ---
    void jump(const DraftComment& comment);
    // Sends the draft when it validates and nothing is being sent.
    void submit();
    // Back to idle: how the drawer dismisses an outcome.
    void resetSubmission();

    // Text typed into a composer that closed without Add Comment, Cancel or Save, so that it is
    // there again when the composer opens on the same lines (or comment). Not saved to disk.
    struct ComposerKey {
        QString path;
        ReviewSide side = ReviewSide::right;
        qint64 startLine0 = 0;
        qint64 endLine0 = 0;
        QUuid existing;
        bool operator==(const ComposerKey&) const = default;
    };
    std::optional<QString> unsentComposerText(const ComposerKey& key) const;
    void keepUnsentComposerText(const ComposerKey& key, const QString& text);
    void dropUnsentComposerText(const ComposerKey& key);

    // --- Rules ---
    // The message the user sees for a failed submission.
    static QString failureMessage(const ReviewSubmitError& error);
    static QString validationMessage(ReviewDraft::Problem::Kind problem);
    // What stays of `current` once `sent` went through: the comments added meanwhile, and the
    // summary and verdict when they were changed meanwhile (else blank and `comment`).
    static ReviewDraft remainderAfterSubmission(const ReviewDraft& current, const ReviewDraft& sent);
    // The work of a successful submission that needs no controller: the receipt is saved and the
    // draft file keeps only what is left after it (deleted when that is nothing); when the receipt
    // could not be written the draft file is left as it was. Returns the receipt and the remainder.
    static std::pair<SubmittedReviewRecord, ReviewDraft> recordSubmission(const ReviewDraftStore& store,
        const PullRequestContext& pullRequest, const ReviewDraft& current, const ReviewDraft& sent,
        const SubmittedReview& answer);

signals:
    void changed(tavlon::ReviewCommentController::Field field);

private:
    struct PathIndex;
    void persist(bool commentsChanged);
    void setSubmissionState(const SubmissionState& state);
    void bumpGeneration();
    // The live controllers of one draft file, in the order they were made.
    static QList<QPointer<ReviewCommentController>> controllersOf(const QString& draftKey);
    // On the main thread, once the submit function answered: the draft's files and every window.
    static void finishSubmission(const QPointer<ReviewCommentController>& starter, const QString& draftKey,
        const ReviewDraftStore& store,
        const PullRequestContext& pullRequest, const ReviewDraft& sent,
        const std::expected<SubmittedReview, ReviewSubmitError>& outcome);
    void applyOutcome(const SubmittedReviewRecord& record, const ReviewDraft& remainder, const SubmittedReview& answer);
    const PathIndex* index(const QString& path) const;

    PullRequestContext pullRequest_;
    ReviewDraftStore store_;
    SubmitFunction submitFunction_;
    ReviewDraft draft_;
    std::int64_t commentsGeneration_ = 0;
    bool isDrawerOpen_ = false;
    SubmissionState submissionState_;
    std::optional<SubmittedReviewRecord> lastSubmitted_;
    std::function<void(const DraftComment&)> onJump_;
    std::function<void()> onSubmitted_;
    // The draft file's path: what the controllers of one pull request's draft share.
    QString draftKey_;
    QList<std::pair<ComposerKey, QString>> unsentComposerTexts_;

    // Comments by path, rebuilt lazily after every change of the draft: the review window asks for
    // counts per file row and the gutters for commented lines at every draw.
    struct PathIndex {
        int count = 0;
        QList<int> left;  // positions in the draft, in draft order
        QList<int> right;
        mutable std::optional<std::vector<std::int64_t>> leftLines;
        mutable std::optional<std::vector<std::int64_t>> rightLines;
    };
    mutable QHash<QString, PathIndex> index_;
    mutable bool indexIsCurrent_ = false;
};

} // namespace tavlon
